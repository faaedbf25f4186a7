#pragma once
// The open file the examination reads on Windows, which the copy then takes
// as it is: the very file examined, whatever its name leads to since.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/win32/handles.h"
#include "platform/win32/support.h"
#include "platform/win32/volume.h"

namespace veltrane::win32 {

// The facts of the disk file open as `handle`, as the system gives them
// for it (from the server, on a share). False with t_last_error set.
bool FactsOfHandle(HANDLE handle, FileFacts& facts);

class Win32InputFile final : public InputFile {
 public:
  Win32InputFile(UniqueHandle handle, std::wstring path)
      : handle_(std::move(handle)), path_(std::move(path)) {}

  // Only on a share, where the listing gave none: elsewhere the listing's
  // facts stand, and asking again would cost every file a call.
  bool Facts(FileFacts& facts) override {
    facts = FileFacts{};
    return OnRemoteVolume(path_, handle_.get()) && FactsOfHandle(handle_.get(), facts);
  }
  bool FactsNow(FileFacts& facts) override { return FactsOfHandle(handle_.get(), facts); }

  bool Read(char* buffer, std::size_t size, std::size_t& got) override {
    // ReadFile counts in DWORDs; a request beyond that is cut, which the
    // caller's read loop absorbs.
    const auto ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD read = 0;
    if (!::ReadFile(handle_.get(), buffer, ask, &read, nullptr)) {
      KeepLastError();
      got = 0;
      return false;
    }
    got = read;
    return true;
  }

  std::uint64_t SizeHint() override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_.get(), &size) || size.QuadPart < 0) return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  HANDLE handle() const { return handle_.get(); }

 private:
  UniqueHandle handle_;
  std::wstring path_;
};

}  // namespace veltrane::win32
