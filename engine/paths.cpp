#include "engine/paths.h"

#include <algorithm>

namespace veltrane {

template <typename Pred>
std::size_t PathRules::LastSingleByte(std::string_view path, Pred is_break) const {
  std::size_t found = std::string::npos;
  ForEachChar(path, IsLead(), [&](std::size_t at, std::size_t width) {
    if (width == 1 && is_break(path[at])) found = at;
    return true;
  });
  return found;
}

bool PathRules::EndsWithSeparator(const std::string& path) const {
  return EndsWithChar(path, style_.separator, IsLead());
}

bool PathRules::CharBeforeIs(std::string_view text, std::size_t end, char c) const {
  return veltrane::CharBeforeIs(text, end, c, IsLead());
}

std::size_t PathRules::LastOf(std::string_view text, char c) const {
  // Nearly every text holds `c` nowhere or only as itself; only one with a
  // lead byte before its last `c` needs the walk.
  const std::size_t last = text.rfind(c);
  if (last == std::string_view::npos) return last;
  const std::string_view before = text.substr(0, last);
  const bool plain = std::none_of(before.begin(), before.end(), [&](char b) {
    return platform_.IsLeadByte(static_cast<unsigned char>(b));
  });
  return plain ? last : LastSingleByte(text, [c](char b) { return b == c; });
}

std::string PathRules::DirPart(const std::string& path) const {
  const char sep = style_.separator;
  const bool colon = style_.drive_colon;
  const std::size_t at =
      LastSingleByte(path, [&](char c) { return c == sep || (colon && c == ':'); });
  if (at == std::string::npos) return {};
  // The byte before the separator may be the second half of a character
  // (工程籠\ ends in BB 5C 5C): only a single-byte separator or colon there
  // keeps it.
  bool keep = path[at] == ':';
  if (!keep) {
    keep = at == 0 || CharBeforeIs(path, at, sep) || (colon && CharBeforeIs(path, at, ':'));
  }
  return path.substr(0, keep ? at + 1 : at);
}

std::string PathRules::DirWithSeparator(const std::string& path) const {
  const std::size_t at = LastSingleByte(
      path, [&](char c) { return c == style_.separator || (style_.drive_colon && c == ':'); });
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

bool PathRules::IsPlainName(const std::string& name) const {
  const bool windows = style_.drive_colon;
  const auto stops = [&](char c) {
    return c == style_.separator || (windows && (c == '/' || c == ':'));
  };
  // Nearly every name holds none of these bytes: only one that does needs
  // the walk through its double-byte characters, where such a byte may be
  // the second half of one.
  if (std::none_of(name.begin(), name.end(), stops)) return true;
  return LastSingleByte(name, stops) == std::string::npos;
}

bool PathRules::IsWithin(const std::string& path, const std::string& dir) const {
  if (dir.empty()) return false;
  const std::string dir_key = ComparisonKey(dir);
  return ComparisonKey(path).compare(0, dir_key.size(), dir_key) == 0;
}

std::string PathRules::ComparisonKey(const std::string& path) const {
  // Never longer than the path: written in place, then cut to its length.
  std::string key(path.size(), '\0');
  std::size_t at = 0;
  bool after_separator = false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (lead_[static_cast<unsigned char>(c)] && i + 1 < path.size()) {
      key[at++] = c;
      key[at++] = path[++i];
      after_separator = false;
      continue;
    }
    const bool is_separator = c == style_.separator;
    if (is_separator && after_separator) continue;
    after_separator = is_separator;
    key[at++] = style_.case_insensitive ? AsciiUpper(c) : c;
  }
  key.resize(at);
  return key;
}

std::string PathRules::Shown(const std::string& text) const {
  const bool utf8 = !style_.drive_colon;
  // Gives how many bytes to escape at `i`, 0 for none; in UTF-8 a C1 control is two bytes, C2 then
  // 80 to 9F.
  auto needs_escape = [&](std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return 1;
    if (utf8 && c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return 2;
    }
    return 0;
  };
  std::size_t i = 0;
  while (i < text.size() && needs_escape(i) == 0) ++i;
  if (i == text.size()) return text;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown = text.substr(0, i);
  while (i < text.size()) {
    const int width = needs_escape(i);
    if (width == 0) {
      shown += text[i++];
      continue;
    }
    // Byte 09 becomes "\x09", and the pair C2 85 becomes "\xC2\x85".
    for (int k = 0; k < width; ++k, ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 0xF];
    }
  }
  return shown;
}

}  // namespace veltrane
