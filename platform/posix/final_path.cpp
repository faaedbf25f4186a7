/*
 * Normalises the path as text alone and compares it with the path the kernel reports for the
 * descriptor, so a link followed on the way makes the two differ.
 */
#include "platform/posix/final_path.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::posix {

bool IsReachedAs(int fd, const std::string& path) {
  std::string input = path;
  if (input.empty() || input[0] != '/') {
    std::vector<char> cwd(4096);
    while (!::getcwd(cwd.data(), cwd.size())) {
      if (errno != ERANGE) return false;
      cwd.resize(cwd.size() * 2);
    }
    input = std::string(cwd.data()) + "/" + input;
  }
  std::string full;
  // Empty and "." parts drop out: "/a//./b/" becomes "/a/b", the form the kernel reports.
  for (std::size_t start = 0; start < input.size();) {
    std::size_t end = input.find('/', start);
    if (end == std::string::npos) end = input.size();
    const std::string_view part = std::string_view(input).substr(start, end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") {
      full += '/';
      full += part;
    }
    start = end + 1;
  }
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  std::vector<char> real(4096);
  for (;;) {
    const ssize_t n = ::readlink(self, real.data(), real.size());
    if (n < 0) return false;
    // readlink cuts a long target without an error, so a full buffer may be truncated and is read
    // again at twice the size.
    if (static_cast<std::size_t>(n) < real.size()) {
      return full == std::string_view(real.data(), static_cast<std::size_t>(n));
    }
    real.resize(real.size() * 2);
  }
}

}  // namespace veltrane::posix
