#pragma once
// The program's own temporaries on POSIX: a copy being written and the
// report being written are both made here, named as temporary_name.h says,
// and removed only while their name still leads to the very file made.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace veltrane::posix {

// Creates a new temporary in `dir` (ending in "/" or empty) with `mode`
// (the umask applied), locked for as long as the descriptor stays open, so
// that no sweep removes it. -1 on failure, with errno set.
int CreateTemporary(const std::string& dir, std::string& name, mode_t mode);

// A temporary being written: removed when it does not get to be published,
// an exception included, and only while its name still leads to the very
// file made, open or already closed.
class TemporaryFile {
 public:
  TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    made_ok_ = ::fstat(fd_, &made_) == 0;
  }
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    struct stat named {};
    if (!published_ && made_ok_ && ::lstat(path_.c_str(), &named) == 0 &&
        named.st_dev == made_.st_dev && named.st_ino == made_.st_ino) {
      ::unlink(path_.c_str());
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  void Published() { published_ = true; }
  // Closes the file (a delayed write error shows here); 0 or -1 with errno.
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd);
  }

 private:
  int fd_;
  std::string path_;
  struct stat made_ {};
  bool made_ok_ = false;
  bool published_ = false;
};

}  // namespace veltrane::posix
