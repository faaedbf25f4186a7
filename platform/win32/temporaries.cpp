// The program's own temporaries on Win32 beyond the copy's: a file written
// whole through one, and the removal of what an interrupted run left.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/temporary_name.h"
#include "platform/win32/final_path.h"
#include "platform/win32/handles.h"
#include "platform/win32/support.h"
#include "platform/win32/temporary.h"
#include "platform/win32/text.h"
#include "platform/win32/win32_platform.h"

namespace veltrane {

using win32::KeepLastError;
using win32::MarkForDeletion;
using win32::NameStart;
using win32::NarrowExactly;
using win32::t_last_error;
using win32::UniqueHandle;
using win32::Widen;

bool Win32Platform::RemoveTemporary(const std::string& path) {
  const std::wstring wide = SystemPath(path);
  std::string name;
  if (!NarrowExactly(wide.c_str() + NameStart(wide), name) || !IsOwnTemporaryName(name)) {
    t_last_error = kErrorNotOwnTemporary;
    return false;
  }
  // The entry itself, never what a link leads to; a live copy holds its
  // temporary without delete sharing, so this open fails for it.
  UniqueHandle handle(::CreateFileW(
      wide.c_str(), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) {
    const DWORD code = ::GetLastError();
    // Wine refuses delete access to a read-only file outright.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    t_last_error = code == ERROR_SHARING_VIOLATION ? kErrorTemporaryInUse
                   : code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                           (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0
                       ? kErrorNotOwnTemporary
                       : code;
    return false;
  }
  FILE_BASIC_INFO info;
  if (!::GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &info, sizeof info)) {
    KeepLastError();
    return false;
  }
  // The program's temporaries are plain files, never read-only: its copies
  // take the source's attributes only once published.
  constexpr DWORD kNotOurs =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY;
  if ((info.FileAttributes & kNotOurs) != 0 || ::GetFileType(handle.get()) != FILE_TYPE_DISK) {
    t_last_error = kErrorNotOwnTemporary;
    return false;
  }
  // Wine opens what a Unix link leads to and shows no link at all, to the
  // file or to a folder on the way: the path the handle really has then
  // differs from the one asked for.
  if (!win32::IsReachedAs(handle.get(), wide)) {
    t_last_error = kErrorNotOwnTemporary;
    return false;
  }
  if (!MarkForDeletion(handle.get())) {
    KeepLastError();
    return false;
  }
  return true;
}

bool Win32Platform::WriteComplete(const std::string& path, const std::string& content,
                                  const std::function<void()>& give_way) {
  std::uint32_t code = 0;
  if (WriteFileComplete(path, content, code, give_way)) return true;
  t_last_error = code;
  return false;
}

bool WriteFileComplete(const std::string& path, const std::string& content, std::uint32_t& code,
                       const std::function<void()>& give_way) {
  // A full path: the rename below takes no relative one.
  const std::wstring wide = Widen(path);
  DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  size = size ? ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr) : 0;
  if (size == 0 || size >= full.size()) {
    code = ::GetLastError();
    return false;
  }
  full.resize(size);
  const std::wstring dir = full.substr(0, full.find_last_of(L"\\/") + 1);
  win32::TemporaryFile temp;
  DWORD error = 0;
  if (!temp.Create(dir, error)) {
    code = error;
    return false;
  }
  for (std::size_t at = 0; at < content.size();) {
    if (give_way) give_way();
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(content.size() - at, 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(temp.get(), content.data() + at, ask, &written, nullptr)) {
      code = ::GetLastError();
      return false;
    }
    at += written;
  }
  if (give_way) give_way();
  if (!temp.Rename(full, true, error)) {
    code = error;
    return false;
  }
  return true;
}

}  // namespace veltrane
