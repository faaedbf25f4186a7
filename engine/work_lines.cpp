#include "engine/work_lines.h"

namespace veltrane {

std::string& WorkLines::BeginAnsi() {
  text_.clear();
  single_ = false;
  return text_;
}

std::string& WorkLines::BeginSingle() {
  text_.clear();
  single_ = true;
  return text_;
}

void WorkLines::Clear() { BeginAnsi(); }

void WorkLines::ForEach(const std::function<bool(std::string_view)>& visit) const {
  if (single_) {
    visit(text_);
    return;
  }
  // CR LF is one break, a lone CR or LF is one too; the text after the last
  // break is a line only when it is not empty.
  const std::string_view text = text_;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    if (!visit(text.substr(start, i - start))) return;
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) visit(text.substr(start));
}

std::vector<std::string> WorkLines::Entries() const {
  std::vector<std::string> entries;
  ForEach([&](std::string_view line) {
    entries.emplace_back(line);
    return true;
  });
  return entries;
}

bool WorkLines::ContainsLineByLine(std::string_view tag) const {
  if (tag.empty()) return false;
  bool found = false;
  ForEach([&](std::string_view line) {
    found = line.find(tag) != std::string_view::npos;
    return !found;
  });
  return found;
}

bool WorkLines::Contains(std::string_view tag) const {
  if (tag.empty()) return false;
  // A marker without a line break cannot straddle one, so finding it in the
  // whole text is finding it in one of its lines.
  if (single_ || tag.find_first_of("\r\n") == std::string_view::npos) {
    return std::string_view(text_).find(tag) != std::string_view::npos;
  }
  return ContainsLineByLine(tag);
}

}  // namespace veltrane
