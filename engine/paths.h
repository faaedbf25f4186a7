#pragma once
// Path text rules shared by the run and the walk. Paths are byte strings in
// the ANSI code page, so every test of a trailing separator must know
// whether that byte is the second half of a double-byte character.

#include <array>
#include <string>

#include "platform/platform.h"

namespace veltrane {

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
  std::size_t LastSingleByte(const std::string& path, Pred is_break) const;

  const Platform& platform_;
  PathStyle style_;
  std::array<bool, 256> lead_{};  // the platform's lead bytes
};

}  // namespace veltrane
