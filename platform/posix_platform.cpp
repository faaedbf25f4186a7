// The POSIX layer: "/" separates, there are no drives, no lead bytes and no
// share modes, and the narrow encoding is UTF-8.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "platform/platform.h"

namespace veltrane {

namespace {

thread_local std::uint32_t t_last_error = 0;

bool Fail() {
  t_last_error = static_cast<std::uint32_t>(errno);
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

class PosixListing : public DirListing {
 public:
  explicit PosixListing(DIR* dir) : dir_(dir) {}
  ~PosixListing() override { ::closedir(dir_); }
  PosixListing(const PosixListing&) = delete;
  PosixListing& operator=(const PosixListing&) = delete;

  bool Next(std::string& name) override {
    errno = 0;
    const dirent* entry = ::readdir(dir_);
    if (!entry) return false;
    name = entry->d_name;
    return true;
  }

 private:
  DIR* dir_;
};

class PosixFile : public InputFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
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
  std::uint64_t SizeHint() override {
    struct stat st {};
    return ::fstat(fd_.get(), &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size)
                                                          : 0;
  }

 private:
  Fd fd_;
};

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

class PosixPlatform : public Platform {
 public:
  PosixPlatform() {
    SeedRandom(
        static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  }

  PathStyle Style() const override { return PathStyle{'/', false, false}; }
  bool IsLeadByte(unsigned char) const override { return false; }

  std::unique_ptr<DirListing> List(const std::string& dir) override {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
      Fail();
      return nullptr;
    }
    return std::make_unique<PosixListing>(d);
  }

  std::uint32_t Attributes(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      Fail();
      return kInvalidAttributes;
    }
    if (S_ISDIR(st.st_mode)) return kAttrDirectory;
    if (S_ISREG(st.st_mode)) return (st.st_mode & S_IWUSR) ? kAttrNormal : kAttrReadOnly;
    // Sockets, pipes and devices are no files to read (opening a pipe would
    // block the walk); Windows cannot read a socket's attributes either.
    t_last_error = EINVAL;
    return kInvalidAttributes;
  }

  bool CreateDirectories(const std::string& dir) override {
    std::string prefix;
    for (std::size_t i = 0; i <= dir.size(); ++i) {
      if (i == dir.size() || dir[i] == '/') {
        if (!prefix.empty() && prefix.back() != '/') {
          if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return Fail();
        }
      }
      if (i < dir.size()) prefix += dir[i];
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return Fail();
    if (!S_ISDIR(st.st_mode)) {
      t_last_error = ENOTDIR;
      return false;
    }
    return true;
  }

  bool CopyNoOverwrite(const std::string& from, const std::string& to) override {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return Fail();
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return Fail();
    // Creating with O_EXCL is the refusal to overwrite: no check-then-copy
    // window in which another file could appear.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
    if (out.get() < 0) return Fail();
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (n > 0 && !WriteAll(out.get(), buffer.data(), static_cast<std::size_t>(n)))) {
        Fail();
        ::unlink(to.c_str());  // no half-written copy left to block the next run
        return false;
      }
      if (n == 0) break;
    }
    // Like CopyFileA, the copy keeps the source's modification time.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    if (::close(out.release()) != 0) {
      Fail();
      ::unlink(to.c_str());
      return false;
    }
    return true;
  }

  bool FullPath(const std::string& path, std::string& full) override {
    std::string input = path;
    if (input.empty() || input[0] != '/') {
      std::vector<char> cwd(4096);
      while (!::getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE) return Fail();
        cwd.resize(cwd.size() * 2);
      }
      input = std::string(cwd.data()) + "/" + input;
    }
    // Lexical, as GetFullPathNameA is: symbolic links are not followed.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= input.size()) {
      std::size_t end = input.find('/', start);
      if (end == std::string::npos) end = input.size();
      const std::string part = input.substr(start, end - start);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      Fail();
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd);
  }

  std::uint32_t LastError() const override { return t_last_error; }

  std::string ErrorText(std::uint32_t code) override {
    return code == 0 ? std::string() : std::string(std::strerror(static_cast<int>(code)));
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
