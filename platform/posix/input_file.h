#pragma once
// The open file the examination reads on POSIX, which the copy then takes
// as it is: the very file examined, whatever its name leads to since.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "platform/posix/cache_trust.h"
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
    if (probe_) {
      probe_ = false;
      if (Probe(buffer, size, got)) return true;
    }
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer + got, size - got);
      if (n >= 0) {
        got += static_cast<std::size_t>(n);
        return true;
      }
      if (errno != EINTR) return Fail();
    }
  }
  // As the open found it: asking again would cost a request on a share.
  std::uint64_t SizeHint() override { return facts_.size; }
  // Only the first bytes: the whole of a large file would fill the page
  // cache long before it is read.
  // Where the cache holds what was read lately, fetching pays nothing,
  // and the first read tells whether it still does.
  void WillRead(std::size_t size) override {
    const std::uint64_t ahead = std::min<std::uint64_t>(size, facts_.size);
    if (ahead == 0) return;
    probe_ = !trust_.FetchAhead();
    if (!probe_) ::posix_fadvise(fd_.get(), 0, static_cast<off_t>(ahead), POSIX_FADV_WILLNEED);
  }
  int fd() const { return fd_.get(); }
  // What the open found, mode and times included: the copy's start.
  const struct stat& Opened() const { return st_; }

 private:
  // The first read, made without waiting for the storage: true when it
  // read the file's first `size` bytes, or all of it, from the cache (then
  // `got` holds them); false when the rest is to be read as ever, after
  // the `got` bytes it did find.
  bool Probe(char* buffer, std::size_t size, std::size_t& got) {
    struct iovec into {
      buffer, size
    };
    const ssize_t n = ::preadv2(fd_.get(), &into, 1, -1, RWF_NOWAIT);
    if (n < 0) {
      if (errno == EAGAIN) {
        trust_.Saw(false);
      } else if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) {
        trust_.CannotTell();
      }
      return false;
    }
    got = static_cast<std::size_t>(n);
    if (n == 0) return true;  // at its end already: an empty file tells nothing
    const bool whole = got == size || (got > 0 && got == facts_.size);
    trust_.Saw(whole);
    return whole;
  }

  Fd fd_;
  struct stat st_;
  FileFacts facts_;
  CacheTrust& trust_ = PageCacheTrust();
  // Whether the first read is to tell if the file was cached: true for
  // every file no one asked to fetch ahead, where the storage can tell.
  bool probe_ = trust_.CanTell();
};

}  // namespace veltrane::posix
