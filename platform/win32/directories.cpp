// Making directories on Win32, and what stands in the way of one.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/win32/support.h"
#include "platform/win32/win32_platform.h"

namespace veltrane {

using win32::IsDirectory;
using win32::t_last_error;

bool Win32Platform::CreateDirectories(const std::string& dir) {
  const std::vector<std::string> chain = DirectoryChain(dir);
  if (chain.empty()) {
    t_last_error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  std::vector<std::wstring> paths;
  paths.reserve(chain.size());
  for (const std::string& step : chain) paths.push_back(SystemPath(step));
  // Look from the innermost directory outwards for the first one that
  // exists, then create the rest inwards: only what is missing is created,
  // so existing parents that we may not write to (a share, a drive root)
  // never make the call fail.
  std::size_t missing = paths.size();
  while (missing > 0 && !IsDirectory(paths[missing - 1])) --missing;
  for (std::size_t i = missing; i < paths.size(); ++i) {
    if (!::CreateDirectoryW(paths[i].c_str(), nullptr)) {
      const DWORD error = ::GetLastError();
      // Someone else may have made it meanwhile; only its absence counts.
      if (!IsDirectory(paths[i])) {
        t_last_error = error;
        return false;
      }
    }
  }
  return true;
}

std::uint32_t Win32Platform::ProbeDirectories(const std::string& dir) {
  // CreateDirectories creates from the innermost existing directory on:
  // the first element that exists and is no directory makes it fail.
  for (const std::string& step : DirectoryChain(dir)) {
    const DWORD attributes = ::GetFileAttributesW(SystemPath(step).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_ALREADY_EXISTS;
  }
  return 0;
}

}  // namespace veltrane
