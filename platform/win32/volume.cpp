#include "platform/win32/volume.h"

namespace veltrane::win32 {

namespace {

// What NtQueryVolumeInformationFile gives for FileFsDeviceInformation:
// the kind of device the volume is on and its characteristics.
struct FsDeviceInfo {
  ULONG DeviceType;
  ULONG Characteristics;
};
constexpr int kFileFsDeviceInformation = 4;
constexpr ULONG kRemoteDevice = 0x10;       // FILE_REMOTE_DEVICE
constexpr ULONG kNetworkFileSystem = 0x14;  // FILE_DEVICE_NETWORK_FILE_SYSTEM
struct IoStatusBlock {
  union {
    LONG Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;
};
using QueryVolumeFn = LONG(WINAPI*)(HANDLE, IoStatusBlock*, PVOID, ULONG, int);

QueryVolumeFn QueryVolume() {
  static const QueryVolumeFn query = [] {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<QueryVolumeFn>(reinterpret_cast<void (*)()>(
                       ::GetProcAddress(ntdll, "NtQueryVolumeInformationFile")))
                 : nullptr;
  }();
  return query;
}

}  // namespace

bool OnRemoteVolume(const std::wstring& path, HANDLE dir) {
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return true;
  // One call on the handle the listing reads through; the redirector, not
  // the share's own file system, answers it.
  const QueryVolumeFn query = QueryVolume();
  if (!query) return false;
  IoStatusBlock io{};
  FsDeviceInfo info{};
  if (query(dir, &io, &info, sizeof info, kFileFsDeviceInformation) < 0) return false;
  return (info.Characteristics & kRemoteDevice) != 0 || info.DeviceType == kNetworkFileSystem;
}

}  // namespace veltrane::win32
