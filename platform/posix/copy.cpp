// The copy that never overwrites, on POSIX: written to a temporary of its
// own and published under the target's name only where nothing stands.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/posix/input_file.h"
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

// Copies `size` bytes of `in` from `offset` to the same place of `out`, in
// the kernel where it can, calling `give_way` between chunks; errno set on
// failure. Positional: the examination's reads moved the file's offset.
bool CopyRange(int in, int out, off_t offset, off_t size, bool& kernel,
               const std::function<void()>& give_way) {
  constexpr std::size_t kChunk = std::size_t{8} << 20;
  std::vector<char> buffer;
  for (bool first = true; size > 0; first = false) {
    if (!first && give_way) give_way();
    const std::size_t want = static_cast<std::size_t>(std::min<off_t>(size, kChunk));
    if (kernel) {
      off_t in_at = offset;
      off_t out_at = offset;
      const ssize_t n = ::copy_file_range(in, &in_at, out, &out_at, want, 0);
      if (n > 0) {
        offset += n;
        size -= n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL &&
          errno != EPERM) {
        return false;
      }
      // Refused, or nothing where the size promised more: read() tells.
      kernel = false;
    }
    if (buffer.empty()) buffer.resize(std::size_t{1} << 20);
    const ssize_t n = ::pread(in, buffer.data(), std::min(want, buffer.size()), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;  // shorter than it was: the facts will tell
    if (::lseek(out, offset, SEEK_SET) < 0) return false;
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) return false;
    offset += n;
    size -= n;
  }
  return true;
}

// Copies the whole of `in`, whose size was `size`, keeping its holes: a
// sparse file's copy is sparse too, where the file system keeps holes.
// Files that claim to be empty (procfs) are read to their end.
bool CopyData(int in, int out, const struct stat& st, const std::function<void()>& give_way) {
  bool kernel = true;
  const off_t size = st.st_size;
  if (size == 0) {
    kernel = false;
    return CopyRange(in, out, 0, std::numeric_limits<off_t>::max(), kernel, give_way);
  }
  // Only a file with fewer blocks than bytes can hold holes: others pay
  // nothing to ask.
  if (static_cast<std::uint64_t>(st.st_blocks) * 512 >= static_cast<std::uint64_t>(size)) {
    return CopyRange(in, out, 0, size, kernel, give_way);
  }
  for (off_t at = 0; at < size;) {
    const off_t data = ::lseek(in, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // a hole to the end
    if (data < 0) return CopyRange(in, out, at, size - at, kernel, give_way);
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    if (hole < 0 || hole > size) hole = size;
    if (!CopyRange(in, out, data, hole - data, kernel, give_way)) return false;
    at = hole;
  }
  return ::ftruncate(out, size) == 0;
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

bool PosixPlatform::CopyExamined(const std::string& from, const std::string& to,
                                 const std::function<void()>& give_way, const CopySource& source) {
  // Refused before the source is touched; lstat so that even a dangling
  // link at the target counts as taken.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return Fail(EEXIST);
  if (errno != ENOENT) return Fail();

  // The file examined, held open since; or, where none was held, what the
  // name leads to now, which must be the file the examination described.
  auto* examined = dynamic_cast<posix::PosixFile*>(source.file);
  Fd opened(examined ? -1 : OpenRegular(from.c_str(), st));
  const int in = examined ? examined->fd() : opened.get();
  // The examination's open found the file as it was examined; what it
  // became since shows after the copy.
  if (examined) st = examined->Opened();
  if (in < 0) {
    if (t_last_error == EISDIR) t_last_error = kErrorSourceIsDirectory;
    return false;
  }
  const FileFacts before = posix::FactsOf(st);
  if (!SameFacts(source.examined, before)) return Fail(static_cast<int>(kErrorSourceChanged));

  const std::size_t slash = to.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : to.substr(0, slash + 1);
  std::string name;
  const int fd = posix::CreateTemporary(dir, name, 0600);
  if (fd < 0) return Fail();
  posix::TemporaryFile temp(fd, name);
  if (!CopyData(in, temp.fd(), st, give_way)) return Fail();
  // A file written while it was copied gives a copy of neither version:
  // only one that held still is published.
  struct stat after {};
  if (::fstat(in, &after) != 0) return Fail();
  if (!SameFacts(before, posix::FactsOf(after))) return Fail(static_cast<int>(kErrorSourceChanged));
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
