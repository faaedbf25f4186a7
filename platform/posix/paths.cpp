// How the POSIX layer makes a path full, and where the user's cache lies.

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/support.h"

namespace veltrane {

using posix::Fail;

bool PosixPlatform::FullPath(const std::string& path, std::string& full) {
  // Up to its last ".." the path is resolved as the kernel does, links
  // first; after it, the components stay as typed (a link named there is
  // the user's choice and the walk lists through it all the same).
  std::size_t tail = 0;  // where the part after the last ".." starts
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) tail = end;
    start = end + 1;
  }
  std::string input;
  if (tail > 0) {
    char* real = ::realpath(path.substr(0, tail).c_str(), nullptr);
    if (!real) return Fail();
    input = real;
    std::free(real);
    input += path.substr(tail);
  } else if (path.empty() || path[0] != '/') {
    std::vector<char> cwd(4096);
    while (!::getcwd(cwd.data(), cwd.size())) {
      if (errno != ERANGE) return Fail();
      cwd.resize(cwd.size() * 2);
    }
    input = std::string(cwd.data()) + "/" + path;
  } else {
    input = path;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('/', start);
    if (end == std::string::npos) end = input.size();
    const std::string part = input.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  full = "/";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    full += parts[i];
    if (i + 1 < parts.size()) full += '/';
  }
  if (!path.empty() && path.back() == '/' && full.back() != '/') full += '/';
  return true;
}

std::string DefaultCacheDirectory() {
  // Only an absolute XDG_CACHE_HOME counts; a relative one is to be ignored.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/veltrane/";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/veltrane/";
  return {};
}

}  // namespace veltrane
