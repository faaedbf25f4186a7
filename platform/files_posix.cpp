#include <cerrno>
#include <cstdio>

#include "platform/files.h"

namespace veltrane {

bool PublishFile(const std::string& from, const std::string& to, std::uint32_t& code) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  code = static_cast<std::uint32_t>(errno);
  return false;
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
    unsigned cp = len == 1 ? c : c & (0xFF >> (len + 1));
    for (std::size_t k = 1; ok && k < len; ++k) {
      ok = (s[i + k] & 0xC0) == 0x80;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (ok) {
      out.append(shown, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace veltrane
