// The POSIX layer: "/" separates, there are no drives, no lead bytes and no
// share modes, and the narrow encoding is UTF-8.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/posix/temporary.h"
#include "platform/temporary_name.h"

namespace veltrane {

namespace {

thread_local std::uint32_t t_last_error = 0;

bool Fail(int code) {
  t_last_error = static_cast<std::uint32_t>(code);
  return false;
}
bool Fail() { return Fail(errno); }
bool NotRegular() {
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

EntryKind KindOf(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return EntryKind::kDirectory;
    case DT_REG:
      return EntryKind::kFile;
    case DT_LNK:
      return EntryKind::kLink;
    case DT_UNKNOWN:
      return EntryKind::kUnknown;
    default:
      return EntryKind::kOther;
  }
}

// Reads the directory's entries straight from the kernel: opendir would
// also ask for the directory's attributes, one request more per directory
// on a network file system, only to size its buffer.
class PosixListing : public DirListing {
 public:
  explicit PosixListing(int fd) : fd_(fd), buffer_(TakeBuffer()) {}
  ~PosixListing() override {
    if (!t_spare_buffer) t_spare_buffer = std::move(buffer_);
  }
  PosixListing(const PosixListing&) = delete;
  PosixListing& operator=(const PosixListing&) = delete;

  bool Next(DirEntry& entry) override {
    for (;;) {
      while (at_ < got_) {
        const auto* d = reinterpret_cast<const struct dirent64*>(buffer_->bytes + at_);
        at_ += d->d_reclen;
        // An entry being removed may show with no inode; readdir skips it too.
        if (d->d_ino == 0) continue;
        entry.name = d->d_name;
        entry.kind = KindOf(d->d_type);
        entry.attributes = kInvalidAttributes;
        entry.name_error = 0;
        return true;
      }
      if (exhausted_) return false;
      const ssize_t n = ::getdents64(fd_.get(), buffer_->bytes, kBufferBytes);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error_ = t_last_error = static_cast<std::uint32_t>(errno);
        exhausted_ = true;
        return false;
      }
      got_ = static_cast<std::size_t>(n);
      at_ = 0;
    }
  }
  std::uint32_t Error() const override { return error_; }
  bool EntryFacts(const std::string& name, FileFacts& facts) override;

 private:
  // Open until the listing is dropped, which the walk does once it has read
  // it whole and asked what it needs of its entries.
  Fd fd_;
  bool exhausted_ = false;
  std::uint32_t error_ = 0;
  std::size_t at_ = 0;
  std::size_t got_ = 0;
  // As much as readdir asks for at once.
  static constexpr std::size_t kBufferBytes = 32768;
  struct alignas(struct dirent64) Block {
    char bytes[kBufferBytes];
  };
  // A run lists thousands of directories on each thread, one at a time:
  // one buffer per thread, kept, rather than one allocated and freed per
  // listing (a free of that size makes the allocator sweep its small
  // blocks, each time). A listing made while another is open gets its own.
  static inline thread_local std::unique_ptr<Block> t_spare_buffer;
  static std::unique_ptr<Block> TakeBuffer() {
    if (t_spare_buffer) return std::move(t_spare_buffer);
    return std::make_unique<Block>();
  }

  std::unique_ptr<Block> buffer_;
};

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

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

// The facts the index compares, asked of the file system itself rather
// than of what the kernel keeps of them: a network or FUSE file system
// keeps a file's attributes for a while (NFS up to a minute), and a file
// changed on the server meanwhile would look unchanged. Local file systems
// answer as ever, at no cost. -1 with errno on failure.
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

bool PosixListing::EntryFacts(const std::string& name, FileFacts& facts) {
  facts = FileFacts{};
  bool regular = false;
  if (FreshFacts(fd_.get(), name.c_str(), AT_SYMLINK_NOFOLLOW, facts, regular) != 0 || !regular) {
    facts = FileFacts{};
    return false;
  }
  return true;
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

 private:
  Fd fd_;
  FileFacts facts_;
};

// Opens a regular file for reading. O_NONBLOCK keeps the open from waiting
// for a FIFO's writer, and fstat then refuses whatever is no regular file.
// The walk never opens what its listing shows as a FIFO, socket or device;
// this guards against one swapped in since. A directory fails as its open
// does on Windows, so that the caller asks what the name is now. Linux
// ignores O_NONBLOCK for reads of regular files, so the flag stays. -1 on
// failure, with the code set.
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

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the file open as `fd` is the entry `path` names itself, reached
// through no link anywhere on the way: the kernel's own path of the open
// file is `path` made full. False where the kernel cannot tell, and for a
// path that climbs with "..", which only the kernel may resolve.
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
    if (static_cast<std::size_t>(n) < real.size()) {
      return full == std::string_view(real.data(), static_cast<std::size_t>(n));
    }
    real.resize(real.size() * 2);
  }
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

namespace {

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

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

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

class PosixPlatform : public Platform {
 public:
  PosixPlatform() {
    SeedRandom(
        static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  }

  PathStyle Style() const override { return PathStyle{'/', false, false}; }
  bool IsLeadByte(unsigned char) const override { return false; }

  std::unique_ptr<DirListing> List(const std::string& dir) override {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      Fail();
      return nullptr;
    }
    return std::make_unique<PosixListing>(fd);
  }

  std::uint32_t Attributes(const std::string& path) override {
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

  bool CreateDirectories(const std::string& dir) override {
    std::string made;
    return MakeDirectories(dir, made);
  }

  bool MakeDirectories(const std::string& dir, std::string& outermost) override {
    outermost.clear();
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    bool made = false;
    if (!MakeDirectory(path, made, outermost)) {
      outermost.clear();
      return false;
    }
    if (!outermost.empty()) outermost += '/';
    // What stood there already may be a file, or a link to one.
    if (made) return true;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return Fail();
    if (!S_ISDIR(st.st_mode)) return Fail(ENOTDIR);
    return true;
  }

  bool Identity(const std::string& path, FileId& id) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Fail();
    id = FileId{static_cast<std::uint64_t>(st.st_dev), 0, static_cast<std::uint64_t>(st.st_ino)};
    return true;
  }

  bool CopyNoOverwrite(const std::string& from, const std::string& to,
                       const std::function<void()>& give_way) override {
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

  bool EntryExists(const std::string& path) override {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }

  std::uint32_t ProbeDirectories(const std::string& dir) override {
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

  bool RemoveTemporary(const std::string& path) override {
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

  bool IsAbsent(std::uint32_t code) const override { return code == ENOENT || code == ENOTDIR; }
  bool IsTaken(std::uint32_t code) const override { return code == EEXIST; }
  bool IsOutOfDescriptors(std::uint32_t code) const override {
    return code == EMFILE || code == ENFILE;
  }

  bool FullPath(const std::string& path, std::string& full) override {
    // Up to its last ".." the path is resolved as the kernel does, links
    // first; after it, the components stay as typed (a link named there is
    // the user's choice and the walk lists through it all the same).
    std::size_t tail = 0;  // where the part after the last ".." starts
    for (std::size_t start = 0; start <= path.size();) {
      std::size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      if (path.compare(start, end - start, "..") == 0) tail = end;
      start = end + 1;
    }
    std::string input;
    if (tail > 0) {
      char* real = ::realpath(path.substr(0, tail).c_str(), nullptr);
      if (!real) return Fail();
      input = real;
      std::free(real);
      input += path.substr(tail);
    } else if (path.empty() || path[0] != '/') {
      std::vector<char> cwd(4096);
      while (!::getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE) return Fail();
        cwd.resize(cwd.size() * 2);
      }
      input = std::string(cwd.data()) + "/" + path;
    } else {
      input = path;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= input.size()) {
      std::size_t end = input.find('/', start);
      if (end == std::string::npos) end = input.size();
      const std::string part = input.substr(start, end - start);
      if (!part.empty() && part != ".") parts.push_back(part);
      start = end + 1;
    }
    full = "/";
    for (std::size_t i = 0; i < parts.size(); ++i) {
      full += parts[i];
      if (i + 1 < parts.size()) full += '/';
    }
    if (!path.empty() && path.back() == '/' && full.back() != '/') full += '/';
    return true;
  }

  std::unique_ptr<InputFile> OpenRead(const std::string& path, ShareMode) override {
    struct stat st {};
    const int fd = OpenRegular(path.c_str(), st);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd, FactsOf(st));
  }

  // Half of what the descriptor limit leaves beside a reserve for the
  // listings, files and copies open at once, and never more than the work
  // ahead can use: a run under a low limit holds nothing ahead rather than
  // fail to open what it must.
  std::size_t FilesToHoldAhead() const override {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    constexpr rlim_t kReserve = 128;
    constexpr rlim_t kMost = 128;
    if (limit.rlim_cur == RLIM_INFINITY) return kMost;
    if (limit.rlim_cur <= kReserve) return 0;
    return static_cast<std::size_t>(std::min((limit.rlim_cur - kReserve) / 2, kMost));
  }

  std::uint32_t LastError() const override { return t_last_error; }

  std::string ErrorText(std::uint32_t code) override {
    // The program's own codes have no text of the system's, as on Windows.
    if (code == 0 || code >= kErrorNotRegularFile) return std::string();
    return std::string(std::strerror(static_cast<int>(code)));
  }

  std::string FromUtf16(const char16_t* units, std::size_t count) override {
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t u = units[i];
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
          units[i + 1] <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00));
      } else if (u >= 0xD800 && u <= 0xDFFF) {
        out += '?';  // a lone surrogate has no UTF-8 form
      } else {
        AppendUtf8(out, u);
      }
    }
    return out;
  }

  void SeedRandom(std::uint32_t seed) override { engine_.seed(seed); }

  bool Facts(const std::string& path, FileFacts& facts) override {
    facts = FileFacts{};
    bool regular = false;
    if (FreshFacts(AT_FDCWD, path.c_str(), 0, facts, regular) != 0) return Fail();
    if (!regular) {
      facts = FileFacts{};
      return NotRegular();
    }
    return true;
  }

  std::int64_t ClockNow() override {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
  }

  bool WriteComplete(const std::string& path, const std::string& content,
                     const std::function<void()>& give_way) override {
    std::uint32_t code = 0;
    if (WriteFileComplete(path, content, code, give_way)) return true;
    return Fail(static_cast<int>(code));
  }

  double ThreadCpuSeconds() override {
    struct timespec used {};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0) return -1.0;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
  }
  double ThreadQueuedSeconds() override {
    // The scheduler's account of this thread: time run, then time queued.
    struct Account {
      int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
      ~Account() {
        if (fd >= 0) ::close(fd);
      }
    };
    thread_local Account account;
    char text[96];
    const ssize_t n = account.fd < 0 ? -1 : ::pread(account.fd, text, sizeof text - 1, 0);
    if (n <= 0) return -1.0;
    text[n] = '\0';
    unsigned long long ran = 0;
    unsigned long long queued = 0;
    if (std::sscanf(text, "%llu %llu", &ran, &queued) != 2) return -1.0;
    return static_cast<double>(queued) * 1e-9;
  }
  int RandomDigit() override { return std::uniform_int_distribution<int>(0, 9)(engine_); }

 private:
  std::minstd_rand engine_;
};

}  // namespace

Platform& SystemPlatform() {
  static PosixPlatform platform;
  return platform;
}

}  // namespace veltrane
