// Making directories on POSIX, and what stands in the way of one.

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/posix/posix_platform.h"
#include "platform/posix/support.h"

namespace veltrane {
namespace {

using posix::Fail;

// Makes `path` and what is missing above it, innermost first: a directory
// that is there costs one call, however deep it lies. `made`: `path` is the
// directory this call made, so nothing else can stand there; `outermost`
// the first directory it made, if any.
bool MakeDirectory(const std::string& path, bool& made, std::string& outermost) {
  made = false;
  if (path.empty() || path == "/") return true;
  auto made_here = [&] {
    if (outermost.empty()) outermost = path;
    return made = true;
  };
  if (::mkdir(path.c_str(), 0777) == 0) return made_here();
  if (errno == EEXIST) return true;
  int code = errno;
  if (code == ENOENT) {
    std::size_t slash = path.rfind('/');
    while (slash != std::string::npos && slash > 0 && path[slash - 1] == '/') --slash;
    if (slash == std::string::npos || slash == 0) return Fail(code);
    bool above = false;
    if (!MakeDirectory(path.substr(0, slash), above, outermost)) return false;
    if (::mkdir(path.c_str(), 0777) == 0) return made_here();
    if (errno == EEXIST) return true;
    code = errno;
  }
  // Some file systems refuse mkdir of a directory that is there (EACCES,
  // EROFS) rather than say EEXIST; only a missing one fails.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  return Fail(code);
}

// Whether what stands at `dir`, which was there already, is a directory:
// it may be a file, or a link to one.
bool StandsAsDirectory(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return Fail();
  if (!S_ISDIR(st.st_mode)) return Fail(ENOTDIR);
  return true;
}

}  // namespace

bool PosixPlatform::CreateDirectories(const std::string& dir) {
  std::string made;
  return MakeDirectories(dir, made);
}

bool PosixPlatform::MakeDirectories(const std::string& dir, std::string& outermost) {
  outermost.clear();
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  bool made = false;
  if (!MakeDirectory(path, made, outermost)) {
    outermost.clear();
    return false;
  }
  if (!outermost.empty()) outermost += '/';
  return made || StandsAsDirectory(dir);
}

bool PosixPlatform::MakeDirectoriesBelow(const std::string& standing, const std::string& dir,
                                         std::string& outermost) {
  outermost.clear();
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (standing.empty() || standing.back() != '/' || path.size() <= standing.size() ||
      path.compare(0, standing.size(), standing) != 0) {
    return MakeDirectories(dir, outermost);
  }
  // Downwards from what stands: a directory whose parent stands costs one
  // mkdir, where trying the innermost first costs a failing one more.
  bool made = false;
  for (std::size_t at = standing.size(); at < path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end == at) {  // a doubled separator
      ++at;
      continue;
    }
    const std::string step = path.substr(0, end);
    made = ::mkdir(step.c_str(), 0777) == 0;
    if (made) {
      if (outermost.empty()) outermost = step;
    } else if (errno == ENOENT) {
      // What stood above is gone: the whole way again.
      std::string again;
      const bool ok = MakeDirectories(dir, again);
      if (!ok) {
        outermost.clear();
        return false;
      }
      if (outermost.empty()) {
        outermost = again;
      } else {
        outermost += '/';
      }
      return true;
    } else if (errno != EEXIST) {
      // As MakeDirectories: some file systems refuse mkdir of a directory
      // that is there (EACCES, EROFS) rather than say EEXIST.
      const int code = errno;
      struct stat st {};
      if (::stat(step.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        outermost.clear();
        return Fail(code);
      }
    }
    at = end + 1;
  }
  if (!outermost.empty()) outermost += '/';
  return made || StandsAsDirectory(dir);
}

std::uint32_t PosixPlatform::ProbeDirectories(const std::string& dir) {
  // As CreateDirectories goes: a directory, or a link to one, is passed
  // through; whatever else stands on the way makes it fail.
  for (std::size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
    const std::string step = dir.substr(0, end);
    struct stat st {};
    if (!step.empty() && step.back() != '/') {
      if (::lstat(step.c_str(), &st) != 0) return 0;
      if (S_ISLNK(st.st_mode) && ::stat(step.c_str(), &st) != 0) {
        return static_cast<std::uint32_t>(errno);
      }
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    }
    if (end == std::string::npos) return 0;
  }
}

}  // namespace veltrane
