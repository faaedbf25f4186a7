#pragma once
// The open file the examination reads on POSIX, which the copy then takes
// as it is: the very file examined, whatever its name leads to since.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "platform/posix/support.h"

namespace veltrane::posix {

FileFacts FactsOf(const struct stat& st);

class PosixFile final : public InputFile {
 public:
  PosixFile(int fd, const struct stat& st) : fd_(fd), st_(st), facts_(FactsOf(st)) {}
  // As the open found them, before anything was read.
  bool Facts(FileFacts& facts) override {
    facts = facts_;
    return true;
  }
  bool FactsNow(FileFacts& facts) override {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) {
      facts = FileFacts{};
      return Fail();
    }
    facts = FactsOf(st);
    return true;
  }
  bool Read(char* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        return true;
      }
      if (errno != EINTR) return Fail();
    }
  }
  // As the open found it: asking again would cost a request on a share.
  std::uint64_t SizeHint() override { return facts_.size; }
  // Only the first bytes: the whole of a large file would fill the page
  // cache long before it is read.
  void WillRead(std::size_t size) override {
    const std::uint64_t ahead = std::min<std::uint64_t>(size, facts_.size);
    if (ahead > 0) ::posix_fadvise(fd_.get(), 0, static_cast<off_t>(ahead), POSIX_FADV_WILLNEED);
  }
  int fd() const { return fd_.get(); }
  // What the open found, mode and times included: the copy's start.
  const struct stat& Opened() const { return st_; }

 private:
  Fd fd_;
  struct stat st_;
  FileFacts facts_;
};

}  // namespace veltrane::posix
