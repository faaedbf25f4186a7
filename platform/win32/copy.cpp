// The copy that never overwrites, on Win32: written to a temporary of its
// own and published under the target's name only where nothing stands.

#include <functional>
#include <memory>
#include <string>

#include "platform/win32/handles.h"
#include "platform/win32/support.h"
#include "platform/win32/temporary.h"
#include "platform/win32/win32_platform.h"

namespace veltrane {
namespace {

using win32::IsDirectory;
using win32::NameStart;
using win32::t_last_error;
using win32::UniqueHandle;

bool WriteAll(HANDLE handle, const char* data, DWORD size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(handle, data, size, &written, nullptr)) return false;
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace

bool Win32Platform::CopyNoOverwrite(const std::string& from, const std::string& to,
                                    const std::function<void()>& give_way) {
  const std::wstring source = SystemPath(from);
  const std::wstring target = SystemPath(to);
  auto fail = [](DWORD code) {
    t_last_error = code == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : code;
    return false;
  };
  if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return fail(ERROR_FILE_EXISTS);
  }
  // Others may go on reading and writing the source, as the system's copy
  // allows (a UTF-16 file held for writing is collected).
  UniqueHandle in(::CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in) {
    const DWORD code = ::GetLastError();
    return fail(code == ERROR_ACCESS_DENIED && IsDirectory(source) ? kErrorSourceIsDirectory
                                                                   : code);
  }
  if (::GetFileType(in.get()) != FILE_TYPE_DISK) return fail(kErrorNotRegularFile);
  // Not GetFileInformationByHandle: its volume serial costs Wine a look at
  // the device, every time.
  FILE_BASIC_INFO info;
  if (!::GetFileInformationByHandleEx(in.get(), FileBasicInfo, &info, sizeof info)) {
    return fail(::GetLastError());
  }

  win32::TemporaryFile temp;
  DWORD code = 0;
  if (!temp.Create(target.substr(0, NameStart(target)), code)) return fail(code);
  // One buffer a thread for every copy: allocating a large one afresh costs
  // more than a small file's whole copy under Wine.
  constexpr DWORD kChunk = 1u << 20;
  thread_local const std::unique_ptr<char[]> buffer(new char[kChunk]);
  for (bool first = true;; first = false) {
    if (!first && give_way) give_way();
    DWORD got = 0;
    if (!::ReadFile(in.get(), buffer.get(), kChunk, &got, nullptr)) return fail(::GetLastError());
    if (got == 0) break;
    if (!WriteAll(temp.get(), buffer.get(), got)) return fail(::GetLastError());
  }
  // Like the system's copy, the copy keeps the source's times; its
  // attributes come last, since a read-only file's name cannot be deleted.
  FILE_BASIC_INFO times{};
  times.LastAccessTime = info.LastAccessTime;
  times.LastWriteTime = info.LastWriteTime;
  if (!::SetFileInformationByHandle(temp.get(), FileBasicInfo, &times, sizeof times)) {
    return fail(::GetLastError());
  }
  if (!temp.Publish(target, code)) return fail(code);
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = (info.FileAttributes & kKept) | FILE_ATTRIBUTE_ARCHIVE;
  ::SetFileInformationByHandle(temp.get(), FileBasicInfo, &basic, sizeof basic);
  return true;
}

bool Win32Platform::EntryExists(const std::string& path) {
  // Windows tells a link's own attributes; under Wine a dangling link
  // looks absent to every call that creates nothing.
  return ::GetFileAttributesW(SystemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace veltrane
