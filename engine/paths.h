#pragma once
// Path text rules shared by the run and the walk. Paths are byte strings in
// the ANSI code page, so every test of a trailing separator must know
// whether that byte is the second half of a double-byte character.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace veltrane {

// The walk every test of a path's bytes goes through. Double-byte
// characters can be told apart only from the front: a byte with the value
// of "\" may be the second half of one, so the character before a place is
// found by walking up to it. `is_lead` says whether a byte begins a
// double-byte character in the code page in use; a lead byte at the very
// end stands alone. Header-only, so that the platform layers use this very
// walk for their own paths.
//
// ForEachChar calls `visit(at, width)` for each character of `text` in
// turn, width 1 or 2, until `visit` gives false.
template <typename IsLead, typename Visit>
void ForEachChar(std::string_view text, IsLead is_lead, Visit visit) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t width =
        is_lead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    if (!visit(i, width)) return;
    i += width;
  }
}

// Where the character before byte `end` of `text` begins, or npos at 0.
template <typename IsLead>
std::size_t CharStartBefore(std::string_view text, std::size_t end, IsLead is_lead) {
  std::size_t start = std::string_view::npos;
  ForEachChar(text, is_lead, [&](std::size_t at, std::size_t) {
    if (at >= end) return false;
    start = at;
    return true;
  });
  return start;
}

// True when the character just before byte `end` of `text` (its last one
// by default) is `c` as a single-byte character.
template <typename IsLead>
bool CharBeforeIs(std::string_view text, std::size_t end, char c, IsLead is_lead) {
  const std::size_t at = CharStartBefore(text, end, is_lead);
  return at != std::string_view::npos && at + 1 == end && text[at] == c;
}

template <typename IsLead>
bool EndsWithChar(std::string_view text, char c, IsLead is_lead) {
  return CharBeforeIs(text, text.size(), c, is_lead);
}

// Raises the ASCII letters a to z only, as the system does for names it
// compares without regard to case; other bytes may be parts of double-byte
// characters.
inline char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The path rules of one platform: separator, drive colon and lead bytes.
class PathRules {
 public:
  explicit PathRules(const Platform& platform) : platform_(platform), style_(platform.Style()) {
    // Asked once: a key is made for every directory the walk meets, and
    // the code page does not change while the program runs.
    for (int byte = 0; byte < 256; ++byte) {
      lead_[static_cast<std::size_t>(byte)] = platform.IsLeadByte(static_cast<unsigned char>(byte));
    }
  }

  char Separator() const { return style_.separator; }
  bool CaseInsensitive() const { return style_.case_insensitive; }

  // True when the last character of `path` is the separator as a
  // single-byte character.
  bool EndsWithSeparator(const std::string& path) const;

  // True when the character just before byte `end` of `text` is `c` as a
  // single-byte character.
  bool CharBeforeIs(std::string_view text, std::size_t end, char c) const;

  // Index of the last single-byte character `c` in `text`, or npos.
  std::size_t LastOf(std::string_view text, char c) const;

  // `path` without its last element, the way a path's directory part is
  // taken: everything before the last separator (or drive colon), keeping
  // that separator when it stands first or follows another separator or a
  // colon, and always keeping a colon. Empty when there is neither.
  std::string DirPart(const std::string& path) const;

  // `path` up to and including its last separator or drive colon: the
  // directory of a file with its trailing separator. Empty when there is
  // neither.
  std::string DirWithSeparator(const std::string& path) const;

  // False when a listed `name` cannot stand as one path element: it holds
  // a separator (on Windows also "/" or the drive colon) as a single-byte
  // character. Such a name, joined to its directory, would lead elsewhere.
  bool IsPlainName(const std::string& name) const;

  // `path` with runs of separators collapsed (all of them: only for
  // comparisons) and, on case-insensitive systems, ASCII letters raised to
  // upper case; the bytes of double-byte characters are left alone.
  std::string ComparisonKey(const std::string& path) const;

  // Whether `path` is the directory `dir` (ending in a separator) or lies
  // below it, as ComparisonKey compares them; nothing lies in an empty `dir`.
  bool IsWithin(const std::string& path, const std::string& dir) const;

  // `text` fit for a line of the log or the status bar: control characters
  // (and, where names are UTF-8, the C1 controls) become "\xNN", so no name
  // can break a line or steer a terminal. Windows names hold none of them.
  std::string Shown(const std::string& text) const;

 private:
  // Index of the last single-byte character of `path` that `is_break`
  // accepts, or npos.
  template <typename Pred>
  std::size_t LastSingleByte(std::string_view path, Pred is_break) const;

  auto IsLead() const {
    return [this](unsigned char byte) { return platform_.IsLeadByte(byte); };
  }

  const Platform& platform_;
  PathStyle style_;
  std::array<bool, 256> lead_{};  // the platform's lead bytes
};

}  // namespace veltrane
