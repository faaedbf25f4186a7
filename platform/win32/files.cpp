// Reading files on Win32, and what the system says of an entry: its
// attributes, its identity, the facts the index compares.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/win32/handles.h"
#include "platform/win32/input_file.h"
#include "platform/win32/support.h"
#include "platform/win32/volume.h"
#include "platform/win32/win32_platform.h"

namespace veltrane {
namespace {

using win32::FactsOfHandle;
using win32::KeepLastError;
using win32::Nanoseconds;
using win32::t_last_error;
using win32::UniqueHandle;
using win32::Win32InputFile;

// Reading attributes only, sharing everything, opens whatever the name
// leads to (a directory too, with backup semantics) without disturbing
// another opener and without reading a device.
UniqueHandle OpenForAttributes(const std::string& path) {
  return UniqueHandle(::CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

namespace win32 {

bool FactsOfHandle(HANDLE handle, FileFacts& facts) {
  facts = FileFacts{};
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandle(handle, &info) ||
      !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    KeepLastError();
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      ::GetFileType(handle) != FILE_TYPE_DISK) {
    t_last_error = kErrorNotRegularFile;
    return false;
  }
  facts.known = true;
  facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  facts.write_time = Nanoseconds(info.ftLastWriteTime);
  facts.change_time = Nanoseconds(basic.ChangeTime.QuadPart);
  // The listing cannot tell the volume without asking for it per directory
  // (under Wine that tripled a listing's time), so neither does this: an
  // index is kept per source path, and a file's index is its identity
  // there.
  facts.index_high = info.nFileIndexHigh;
  facts.index_low = info.nFileIndexLow;
  return true;
}

}  // namespace win32

std::uint32_t Win32Platform::Attributes(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) KeepLastError();
  return attributes;
}

bool Win32Platform::Identity(const std::string& path, FileId& id) {
  UniqueHandle handle = OpenForAttributes(path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!handle || !::GetFileInformationByHandle(handle.get(), &info)) {
    KeepLastError();
    return false;
  }
  id.volume = info.dwVolumeSerialNumber;
  id.index_high = info.nFileIndexHigh;
  id.index_low = info.nFileIndexLow;
  return true;
}

std::unique_ptr<InputFile> Win32Platform::OpenRead(const std::string& path, ShareMode share) {
  const DWORD share_mode =
      share == ShareMode::kReadWrite ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  std::wstring system_path = SystemPath(path);
  UniqueHandle handle(::CreateFileW(system_path.c_str(), GENERIC_READ, share_mode, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) {
    KeepLastError();
    return nullptr;
  }
  // A pipe, a console or a serial port may block a read for ever.
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) {
    t_last_error = kErrorNotRegularFile;
    return nullptr;
  }
  return std::make_unique<Win32InputFile>(std::move(handle), std::move(system_path));
}

bool Win32Platform::Facts(const std::string& path, FileFacts& facts) {
  facts = FileFacts{};
  UniqueHandle handle = OpenForAttributes(path);
  if (!handle) {
    KeepLastError();
    return false;
  }
  return FactsOfHandle(handle.get(), facts);
}

}  // namespace veltrane
