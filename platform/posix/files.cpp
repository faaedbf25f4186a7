// Reading files on POSIX, and what the system says of an entry: its
// attributes, its identity, the facts the index compares.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/posix/cache_trust.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/support.h"

namespace veltrane {
namespace {

using posix::CacheTrust;
using posix::Fail;
using posix::Fd;
using posix::FreshFacts;
using posix::Nanoseconds;
using posix::NotRegular;
using posix::OpenRegular;

FileFacts FactsOf(const struct stat& st) {
  FileFacts facts;
  facts.known = true;
  facts.size = static_cast<std::uint64_t>(st.st_size);
  facts.write_time = Nanoseconds(st.st_mtim);
  facts.change_time = Nanoseconds(st.st_ctim);
  facts.volume = static_cast<std::uint64_t>(st.st_dev);
  facts.index_low = static_cast<std::uint64_t>(st.st_ino);
  return facts;
}

class PosixFile : public InputFile {
 public:
  PosixFile(int fd, const FileFacts& facts) : fd_(fd), facts_(facts) {}
  // As the open found them, before anything was read.
  bool Facts(FileFacts& facts) override {
    facts = facts_;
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
  FileFacts facts_;
  CacheTrust& trust_ = posix::PageCacheTrust();
  // Whether the first read is to tell if the file was cached: true for
  // every file no one asked to fetch ahead, where the storage can tell.
  bool probe_ = trust_.CanTell();
};

}  // namespace

namespace posix {

int FreshFacts(int dir, const char* path, int flags, FileFacts& facts, bool& regular) {
  struct statx sx {};
  if (::statx(dir, path, flags | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &sx) != 0) return -1;
  regular = S_ISREG(sx.stx_mode);
  facts.known = true;
  facts.size = sx.stx_size;
  const auto nanoseconds = [](const struct statx_timestamp& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  facts.write_time = nanoseconds(sx.stx_mtime);
  facts.change_time = nanoseconds(sx.stx_ctime);
  // As stat's st_dev, so that facts asked here meet those an open gave.
  facts.volume = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
  facts.index_low = sx.stx_ino;
  return 0;
}

int OpenRegular(const char* path, struct stat& st) {
  Fd fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    // A socket, or a device with no driver behind it, cannot be opened at
    // all; it is still no disk file rather than a file that failed.
    const int code = errno;
    if ((code == ENXIO || code == ENODEV || code == EOPNOTSUPP) && ::stat(path, &st) == 0 &&
        !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      return NotRegular(), -1;
    }
    return Fail(code), -1;
  }
  if (::fstat(fd.get(), &st) != 0) return Fail(), -1;
  if (!S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      Fail(EISDIR);
    } else {
      NotRegular();
    }
    return -1;
  }
  return fd.release();
}

}  // namespace posix

std::uint32_t PosixPlatform::Attributes(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    Fail();
    return kInvalidAttributes;
  }
  if (S_ISDIR(st.st_mode)) return kAttrDirectory;
  if (S_ISREG(st.st_mode)) return (st.st_mode & S_IWUSR) ? kAttrNormal : kAttrReadOnly;
  // A pipe, socket or device: no directory to walk into. Whether it can be
  // read is OpenRead's to tell, without blocking.
  return kAttrSystem;
}

bool PosixPlatform::Identity(const std::string& path, FileId& id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail();
  id = FileId{static_cast<std::uint64_t>(st.st_dev), 0, static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

std::unique_ptr<InputFile> PosixPlatform::OpenRead(const std::string& path, ShareMode) {
  struct stat st {};
  const int fd = OpenRegular(path.c_str(), st);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixFile>(fd, FactsOf(st));
}

std::size_t PosixPlatform::FilesToHoldAhead() const {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  constexpr rlim_t kReserve = 128;
  constexpr rlim_t kMost = 128;
  if (limit.rlim_cur == RLIM_INFINITY) return kMost;
  if (limit.rlim_cur <= kReserve) return 0;
  return static_cast<std::size_t>(std::min((limit.rlim_cur - kReserve) / 2, kMost));
}

bool PosixPlatform::Facts(const std::string& path, FileFacts& facts) {
  facts = FileFacts{};
  bool regular = false;
  if (FreshFacts(AT_FDCWD, path.c_str(), 0, facts, regular) != 0) return Fail();
  if (!regular) {
    facts = FileFacts{};
    return NotRegular();
  }
  return true;
}

}  // namespace veltrane
