/*
 * Holds one file's text in a reusable buffer and answers whether a marker occurs within one of its
 * entries. A load opens the file through the examiner, reads the rest into raw_, then fills lines_
 * as one converted entry for UTF-16 or as bytes cut at the first zero for ANSI. ANSI text is split
 * into lines only while entries are visited, so single_ must match what was last put in the
 * buffer. Failures to open, read or allocate leave as FileError.
 */
#include "tests/support/whole_text.h"

#include <new>

#include "engine/system_text.h"

namespace veltrane::testing {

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
  // Single text is visited even when empty, giving one empty entry, whereas empty ANSI text gives
  // none.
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
    // Skipping the LF of a pair keeps it from ending a second, empty line: "a\r\n\nb" gives "a",
    // "" and "b".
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
    // Each visit overwrites the result, so the walk must stop at the first hit or a later line
    // would undo it.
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

WholeTextLoader::WholeTextLoader(Platform& platform)
    : platform_(platform), rules_(platform), examiner_(platform) {}

void WholeTextLoader::RaiseFileError(const char* what, const std::string& path,
                                     std::uint32_t code) {
  std::string message = std::string(what) + " \"" + rules_.Shown(path) + "\"";
  const std::string reason = SysText(platform_, code);
  if (!reason.empty()) message += ": " + reason;
  throw FileError(message, path, reason);
}

void WholeTextLoader::FillLines(InputFile& file, const std::string& path) {
  try {
    const bool utf16 = examiner_.Search().Utf16();
    if (!examiner_.Search().ReadRest(file, raw_)) {
      // Dropped before throwing, so the previous file's lines are not taken for this one's.
      lines_.Clear();
      RaiseFileError("Cannot read file", path, platform_.LastError());
    }
    if (utf16) {
      // Needs the two mark bytes at the front, as a smaller size would wrap. Seven bytes give (7 -
      // 2) / 2 = 2 units.
      const std::size_t count = (raw_.size() - 2) / 2;  // a final odd byte is dropped
      units_.resize(count);
      for (std::size_t i = 0; i < count; ++i) {
        // Low byte first: 0x41 0x00 becomes 0x0041. The unsigned casts stop bytes from 0x80 up
        // from sign-extending into the other half.
        units_[i] = static_cast<char16_t>(static_cast<unsigned char>(raw_[2 + 2 * i]) |
                                          (static_cast<unsigned char>(raw_[3 + 2 * i]) << 8));
      }
      lines_.BeginSingle() = platform_.FromUtf16(units_.data(), count);
    } else {
      std::string& text = lines_.BeginAnsi();
      const std::size_t zero = raw_.find('\0');
      text.assign(raw_, 0, zero == std::string::npos ? raw_.size() : zero);
    }
    raw_.clear();
  } catch (const std::bad_alloc&) {
    lines_.Clear();
    raw_.clear();
    throw FileError("Out of memory reading file \"" + rules_.Shown(path) + "\"", path,
                    "Out of memory");
  }
}

void WholeTextLoader::LoadFileText(const std::string& path) {
  Examination failure;
  auto file = examiner_.Open(path, failure);
  if (!file) {
    // A null file can also mean that reading failed during the examination, so the outcome picks
    // the wording.
    RaiseFileError(failure.outcome == Examination::Outcome::kReadFailed ? "Cannot read file"
                                                                        : "Cannot open file",
                   path, failure.code);
  }
  FillLines(*file, path);
}

}  // namespace veltrane::testing
