/*
 * Fills a log form in one pass from left to right, ignoring which word the braces hold.
 */
#include "engine/log_forms.h"

namespace veltrane {

std::string LogLine(std::string_view form, std::initializer_list<std::string_view> values) {
  std::string line;
  line.reserve(form.size() + 64);
  const std::string_view* value = values.begin();
  std::size_t at = 0;
  for (std::size_t open; (open = form.find('{', at)) != std::string_view::npos;) {
    const std::size_t close = form.find('}', open);
    if (close == std::string_view::npos) break;
    line += form.substr(at, open - at);
    // Once the values run out, a braced word simply vanishes: "{FROM} to {TO}" given only "a"
    // yields "a to ".
    if (value != values.end()) line += *value++;
    at = close + 1;
  }
  line += form.substr(at);
  return line;
}

}  // namespace veltrane
