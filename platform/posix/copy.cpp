// The copy that never overwrites, on POSIX: written to a temporary of its
// own and published under the target's name only where nothing stands.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/posix_platform.h"
#include "platform/posix/support.h"
#include "platform/posix/temporary.h"

namespace veltrane {
namespace {

using posix::Fail;
using posix::Fd;
using posix::OpenRegular;
using posix::t_last_error;

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies the rest of `in` to `out`, in the kernel where it can, calling
// `give_way` between chunks; errno set on failure.
bool CopyData(int in, int out, const std::function<void()>& give_way) {
  constexpr std::size_t kChunk = std::size_t{8} << 20;
  bool kernel = true;
  std::vector<char> buffer;
  for (std::uint64_t total = 0;; give_way ? give_way() : void()) {
    if (kernel) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
      if (n > 0) {
        total += static_cast<std::uint64_t>(n);
        continue;
      }
      if (n == 0 && total > 0) return true;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL &&
          errno != EPERM) {
        return false;
      }
      // Refused, or nothing at all: files that claim to be empty (procfs)
      // gave older kernels' copy nothing, though read() has their text.
      kernel = false;
      buffer.resize(std::size_t{1} << 20);
    }
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) return false;
    total += static_cast<std::uint64_t>(n);
  }
}

// Gives the complete temporary its final name, refusing to replace anything
// there; errno set on failure (EEXIST when `to` appeared meanwhile).
bool Publish(const std::string& temp, const std::string& to) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // A file system without a refusing rename: a hard link refuses too.
  if (::link(temp.c_str(), to.c_str()) == 0) {
    ::unlink(temp.c_str());
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
  // Nor hard links (FAT, some network shares): check, then rename. Only a
  // concurrent writer of the very same name could slip in between.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  return ::rename(temp.c_str(), to.c_str()) == 0;
}

}  // namespace

bool PosixPlatform::CopyNoOverwrite(const std::string& from, const std::string& to,
                                    const std::function<void()>& give_way) {
  // Refused before the source is touched; lstat so that even a dangling
  // link at the target counts as taken.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return Fail(EEXIST);
  if (errno != ENOENT) return Fail();

  Fd in(OpenRegular(from.c_str(), st));
  if (in.get() < 0) {
    if (t_last_error == EISDIR) t_last_error = kErrorSourceIsDirectory;
    return false;
  }

  const std::size_t slash = to.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : to.substr(0, slash + 1);
  std::string name;
  const int fd = posix::CreateTemporary(dir, name, 0600);
  if (fd < 0) return Fail();
  posix::TemporaryFile temp(fd, name);
  if (!CopyData(in.get(), temp.fd(), give_way)) return Fail();
  // Like CopyFileA, the copy keeps the source's mode and times. A file
  // system that cannot hold them (FAT, some shares) still gets the data;
  // set-id bits are not carried into the mirror.
  if (::fchmod(temp.fd(), st.st_mode & 0777) != 0 && errno != EPERM && errno != EOPNOTSUPP) {
    return Fail();
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(temp.fd(), times) != 0 && errno != EPERM && errno != EOPNOTSUPP) {
    return Fail();
  }
  // Published while still locked, so no sweep can take it meanwhile.
  if (!Publish(temp.path(), to)) return Fail();
  temp.Published();
  if (temp.Close() != 0) {
    // A delayed write error (network file systems): the published file is
    // short, and no name may hold a partial file.
    const int code = errno;
    ::unlink(to.c_str());
    return Fail(code);
  }
  return true;
}

bool PosixPlatform::EntryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace veltrane
