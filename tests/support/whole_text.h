#pragma once
// The whole text of one file as the run held it before the streamed search
// replaced the load: the model the tests hold the search's rules against.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_examiner.h"
#include "engine/paths.h"
#include "platform/platform.h"

namespace veltrane::testing {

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

// Loads the whole text of one file at a time into its work lines, as the
// run once did: opened as the examiner opens a file, an ANSI text up to its
// first zero byte, a marked UTF-16 text converted to the narrow code page.
class WholeTextLoader {
 public:
  explicit WholeTextLoader(Platform& platform);

  // Replaces the work lines by the whole text of the file at `path`.
  // Throws FileError, as the run does, when the file cannot be opened or
  // read, or does not fit in memory.
  void LoadFileText(const std::string& path);
  const WorkLines& Lines() const { return lines_; }

 private:
  // Reads the rest of the opened file into the work lines.
  void FillLines(InputFile& file, const std::string& path);
  [[noreturn]] void RaiseFileError(const char* what, const std::string& path, std::uint32_t code);

  Platform& platform_;
  PathRules rules_;
  FileExaminer examiner_;
  WorkLines lines_;
  std::string raw_;
  std::u16string units_;
};

}  // namespace veltrane::testing
