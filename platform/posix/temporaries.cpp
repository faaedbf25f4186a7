// The program's own temporaries on POSIX: made new and locked, a file
// written whole through one, and the removal of what an interrupted run
// left.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/posix/final_path.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/support.h"
#include "platform/posix/temporary.h"
#include "platform/temporary_name.h"

namespace veltrane {
namespace {

using posix::Fail;
using posix::Fd;
using posix::IsReachedAs;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::uint64_t RandomBits() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  return bits;
}

}  // namespace

int posix::CreateTemporary(const std::string& dir, std::string& name, mode_t mode) {
  // Where the file system can, the file is made without a name and locked
  // before it gets one, so no sweep ever sees a live copy's temporary
  // unlocked and takes it for an interrupted one.
  Fd nameless(::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  if (nameless.get() >= 0) {
    int locked;
    while ((locked = ::flock(nameless.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", nameless.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
      name = dir + TemporaryName(RandomBits());
      if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
          ::linkat(nameless.get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
        return nameless.release();
      }
      if (errno != EEXIST) break;
    }
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = dir + TemporaryName(RandomBits());
    Fd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // Where the file system has no locks the sweep cannot lock either and
    // leaves every temporary alone, so the copy goes on unlocked.
    int locked;
    while ((locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != ENOSYS) {
      const int code = errno;
      ::unlink(name.c_str());
      errno = code;
      return -1;
    }
    // Another run's sweep may have taken the file between its creation and
    // the lock: then the name is gone and the copy would publish nothing.
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.get(), &held) != 0) {
      const int code = errno;
      ::unlink(name.c_str());
      errno = code;
      return -1;
    }
    if (::lstat(name.c_str(), &named) == 0 && SameFile(held, named)) return fd.release();
  }
  errno = EEXIST;
  return -1;
}

bool PosixPlatform::RemoveTemporary(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!IsOwnTemporaryName(name)) return Fail(static_cast<int>(kErrorNotOwnTemporary));
  Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() < 0) return Fail();
  // Never a link, nor what one leads to: O_NOFOLLOW refuses it.
  Fd fd(::openat(dfd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat held {};
  if (fd.get() < 0) {
    return Fail(errno == ELOOP ? static_cast<int>(kErrorNotOwnTemporary) : errno);
  }
  if (::fstat(fd.get(), &held) != 0) return Fail();
  if (!S_ISREG(held.st_mode)) return Fail(static_cast<int>(kErrorNotOwnTemporary));
  // Nor a file in a folder a link leads to (a mirror folder that is a
  // link to one outside the mirror).
  if (!IsReachedAs(fd.get(), path)) return Fail(static_cast<int>(kErrorNotOwnTemporary));
  // A live copy keeps its temporary locked until it is published.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return Fail(errno == EWOULDBLOCK ? static_cast<int>(kErrorTemporaryInUse) : errno);
  }
  // Still the file that was locked under that name, not a newer one.
  struct stat named {};
  if (::fstatat(dfd.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return Fail();
  if (!SameFile(held, named)) return Fail(static_cast<int>(kErrorTemporaryInUse));
  if (::unlinkat(dfd.get(), name.c_str(), 0) != 0) return Fail();
  return true;
}

bool PosixPlatform::WriteComplete(const std::string& path, const std::string& content,
                                  const std::function<void()>& give_way) {
  std::uint32_t code = 0;
  if (WriteFileComplete(path, content, code, give_way)) return true;
  return Fail(static_cast<int>(code));
}

bool WriteFileComplete(const std::string& path, const std::string& content, std::uint32_t& code,
                       const std::function<void()>& give_way) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const auto fail = [&code] {
    code = static_cast<std::uint32_t>(errno);
    return false;
  };
  std::string name;
  // Read and write for everyone the umask lets, as a file the user asked for.
  const int fd = posix::CreateTemporary(dir, name, 0666);
  if (fd < 0) return fail();
  posix::TemporaryFile temp(fd, name);
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  for (std::size_t at = 0; at < content.size();) {
    if (give_way) give_way();
    const ssize_t n =
        ::write(temp.fd(), content.data() + at, std::min(kChunk, content.size() - at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail();
    at += static_cast<std::size_t>(n);
  }
  if (give_way) give_way();
  struct stat written {};
  if (::fstat(temp.fd(), &written) != 0) return fail();
  // Still locked as it is published: the lock is what tells another run's
  // sweep that this temporary is no leftover.
  if (::rename(temp.path().c_str(), path.c_str()) != 0) return fail();
  temp.Published();
  if (temp.Close() != 0) {
    // A delayed write error (network file systems): no name may hold a
    // partial file, but one a later run published there stays.
    const int error = errno;
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == written.st_dev &&
        named.st_ino == written.st_ino) {
      ::unlink(path.c_str());
    }
    errno = error;
    return fail();
  }
  return true;
}

}  // namespace veltrane
