#include "engine/system_text.h"

#include "engine/log_forms.h"

namespace veltrane {

namespace {

constexpr std::size_t kMessageBufferSize = 256;  // as the system's own text buffer

}  // namespace

std::string SysText(Platform& platform, std::uint32_t code) {
  // The program's own codes, worded as the log words them elsewhere.
  if (code == kErrorNotRegularFile) return std::string(log_form::kNotADiskFile);
  if (code == kErrorSourceChanged) return std::string(log_form::kChangedReason);
  std::string text = platform.ErrorText(code);
  if (text.size() > kMessageBufferSize - 1) text.resize(kMessageBufferSize - 1);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace veltrane
