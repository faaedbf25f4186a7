// UTF-16 text in the fake's narrow code page: ASCII, the units a test
// maps, and "?" for the rest.

#include <cstddef>
#include <string>

#include "platform/fake/fake_platform.h"

namespace veltrane {

std::string FakePlatform::FromUtf16(const char16_t* units, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (auto it = utf16_map_.find(units[i]); it != utf16_map_.end()) {
      out += it->second;
    } else if (units[i] < 0x80) {
      out += static_cast<char>(units[i]);
    } else {
      out += '?';
    }
  }
  return out;
}

}  // namespace veltrane
