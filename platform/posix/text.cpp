// UTF-16 text made UTF-8, the narrow encoding here, and names (bytes)
// made valid UTF-8 for the report.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/posix/posix_platform.h"

namespace veltrane {
namespace {

// Checks nothing itself: callers must pass no surrogate and nothing above 0x10FFFF. U+00E9, for
// example, takes the two-byte branch and becomes C3 A9.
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

}  // namespace

std::string PosixPlatform::FromUtf16(const char16_t* units, std::size_t count) {
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t u = units[i];
    // The bound is tested before the next unit is read, so a high surrogate ending the input
    // counts as lone.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra ++i consumes the low half.
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00));
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += '?';  // a lone surrogate has no UTF-8 form
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::string ShownToUtf8(const std::string& shown) {
  // Names are bytes here; keep well-formed UTF-8 and replace the rest.
  std::string out;
  out.reserve(shown.size());
  // Unsigned, so that bytes from 0x80 up don't compare as negative.
  const auto* s = reinterpret_cast<const unsigned char*>(shown.data());
  const std::size_t n = shown.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    // Stays 0 for a byte that cannot start a sequence: 80 to C1, F5 to FF.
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
    // A sequence cut off by the end fails here, before the loop could read past it.
    bool ok = len > 0 && i + len <= n;
    unsigned cp = len == 1 ? c : c & (0xFF >> (len + 1));
    for (std::size_t k = 1; ok && k < len; ++k) {
      ok = (s[i + k] & 0xC0) == 0x80;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // `min` refuses overlong forms: E0 80 80 decodes to 0, below 0x800.
    ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (ok) {
      out.append(shown, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so E2 41 yields U+FFFD and then "A".
      ++i;
    }
  }
  return out;
}

}  // namespace veltrane
