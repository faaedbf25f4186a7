#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/posix/temporary.h"

namespace veltrane {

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

std::string DefaultCacheDirectory() {
  // Only an absolute XDG_CACHE_HOME counts; a relative one is to be ignored.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/veltrane/";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/veltrane/";
  return {};
}

std::string ShownToUtf8(const std::string& shown) {
  // Names are bytes here; keep well-formed UTF-8 and replace the rest.
  std::string out;
  out.reserve(shown.size());
  const auto* s = reinterpret_cast<const unsigned char*>(shown.data());
  const std::size_t n = shown.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    std::size_t len = 0;
    unsigned min = 0;
    if (c < 0x80) {
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, min = 0x10000;
    }
    bool ok = len > 0 && i + len <= n;
    // Keeps the lead byte's payload bits: for E2 82 AC the mask is 0x0F, and cp goes 0x2, 0x82,
    // 0x20AC.
    unsigned cp = len == 1 ? c : c & (0xFF >> (len + 1));
    for (std::size_t k = 1; ok && k < len; ++k) {
      ok = (s[i + k] & 0xC0) == 0x80;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 80 gives 0, below 0x800.
    ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (ok) {
      out.append(shown, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Skips one byte only, so a valid character right after a broken lead byte survives.
      ++i;
    }
  }
  return out;
}

}  // namespace veltrane
