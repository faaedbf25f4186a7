#pragma once
// What the files of the POSIX layer share: the last error, kept per thread,
// the descriptor owner, and the opens and facts more than one concern asks
// for.

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.h"

namespace veltrane::posix {

inline thread_local std::uint32_t t_last_error = 0;

inline bool Fail(int code) {
  t_last_error = static_cast<std::uint32_t>(code);
  return false;
}
inline bool Fail() { return Fail(errno); }
inline bool NotRegular() {
  t_last_error = kErrorNotRegularFile;
  return false;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

inline std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The facts the index compares, asked of the file system itself rather
// than of what the kernel keeps of them: a network or FUSE file system
// keeps a file's attributes for a while (NFS up to a minute), and a file
// changed on the server meanwhile would look unchanged. Local file systems
// answer as ever, at no cost. -1 with errno on failure.
int FreshFacts(int dir, const char* path, int flags, FileFacts& facts, bool& regular);

// Opens a regular file for reading. O_NONBLOCK keeps the open from waiting
// for a FIFO's writer, and fstat then refuses whatever is no regular file.
// The walk never opens what its listing shows as a FIFO, socket or device;
// this guards against one swapped in since. A directory fails as its open
// does on Windows, so that the caller asks what the name is now. Linux
// ignores O_NONBLOCK for reads of regular files, so the flag stays. -1 on
// failure, with the code set.
int OpenRegular(const char* path, struct stat& st);

}  // namespace veltrane::posix
