// The fake's error codes: the last one per thread, its text, and what a
// code tells.

#include <cstdint>
#include <string>

#include "platform/fake/fake_platform.h"
#include "platform/fake/support.h"

namespace veltrane {

using fake::t_last_error;

bool FakePlatform::IsAbsent(std::uint32_t code) const {
  return code == kErrorFileNotFound || code == kErrorPathNotFound;
}

std::uint32_t FakePlatform::LastError() const { return t_last_error; }

bool FakePlatform::Fail(std::uint32_t code) {
  t_last_error = code;
  return false;
}

std::string FakePlatform::ErrorText(std::uint32_t code) {
  auto it = texts_.find(code);
  return it == texts_.end() ? std::string() : it->second;
}

}  // namespace veltrane
