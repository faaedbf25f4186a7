#pragma once
// The program's own temporaries on Windows: a copy being written and the
// report being written are both made here, named as temporary_name.h says.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/temporary_name.h"
#include "platform/win32/handles.h"
#include "platform/win32/text.h"

namespace veltrane::win32 {

// A value for a temporary's name that no other copy of this or another
// running process draws: CREATE_NEW settles the rare clash.
inline std::uint64_t Nonce() {
  static std::atomic<std::uint64_t> counter{0};
  LARGE_INTEGER ticks{};
  ::QueryPerformanceCounter(&ticks);
  std::uint64_t x = static_cast<std::uint64_t>(ticks.QuadPart) ^
                    (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 40) ^
                    (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  // splitmix64's finaliser spreads the bits.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A temporary being written (a copy, the report), open with delete access and without delete
// sharing from its creation until it is published: no other run's sweep
// can remove it, and no name can be swapped in under it. Removed through
// its own handle when the copy does not get to publish it, an exception
// included.
class TemporaryFile {
 public:
  // Creates a new temporary in `dir` (ending in a separator). False with
  // the system's code.
  bool Create(const std::wstring& dir, DWORD& code) {
    for (int attempt = 0; attempt < 16; ++attempt) {
      path_ = dir + Widen(TemporaryName(Nonce()));
      handle_.reset(::CreateFileW(path_.c_str(), GENERIC_WRITE | DELETE | FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
      if (handle_) return true;
      code = ::GetLastError();
      if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
  }
  ~TemporaryFile() {
    if (handle_ && !published_) MarkForDeletion(handle_.get());
  }
  HANDLE get() const { return handle_.get(); }
  const std::wstring& path() const { return path_; }

  // Gives the complete file the name `target`, refusing whatever stands
  // there. A hard link refuses any entry, a dangling link too (which Wine's
  // rename replaces), and the temporary's own name then goes through the
  // handle. Where the volume has no hard links, the handle is renamed
  // without replacing.
  bool Publish(const std::wstring& target, DWORD& code) {
    if (::CreateHardLinkW(target.c_str(), path_.c_str(), nullptr)) {
      published_ = true;
      MarkForDeletion(handle_.get());
      return true;
    }
    code = ::GetLastError();
    if (code != ERROR_INVALID_FUNCTION && code != ERROR_NOT_SUPPORTED) return false;
    return Rename(target, false, code);
  }

  // Gives the complete file the name `target` through its handle,
  // replacing what stands there only when `replace` is set.
  bool Rename(const std::wstring& target, bool replace, DWORD& code) {
    if (!RenameThroughHandle(handle_.get(), target, replace)) {
      code = ::GetLastError();
      return false;
    }
    published_ = true;
    return true;
  }

 private:
  UniqueHandle handle_;
  std::wstring path_;
  bool published_ = false;
};

}  // namespace veltrane::win32
