#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The text of the one file under examination. An ANSI file is held as its
// bytes up to the first zero byte and counts as one entry per line; a UTF-16
// file is held as one entry, line breaks included. Lines are only split out
// when a marker could straddle a break, so the common search is a single
// substring search over the file's bytes. The buffer is reused from file to
// file, so memory grows with the largest file, not with the tree.
class WorkLines {
 public:
  // Empties the content and gives the buffer to fill with ANSI bytes (cut at
  // the first zero byte by the caller), which then count one entry a line.
  std::string& BeginAnsi();
  // Empties the content and gives the buffer to fill with the one entry.
  std::string& BeginSingle();
  void Clear();

  // True when one entry holds `tag` as a case-sensitive substring. An empty
  // tag is contained nowhere.
  bool Contains(std::string_view tag) const;
  // The same answer, found by going through the entries one by one.
  bool ContainsLineByLine(std::string_view tag) const;

  // Calls `visit` for each entry in order until it returns false.
  void ForEach(const std::function<bool(std::string_view)>& visit) const;
  std::vector<std::string> Entries() const;

 private:
  std::string text_;
  bool single_ = false;
};

}  // namespace veltrane
