#pragma once
// Whether one file holds the marker: one open, the text searched as it is
// read. Used by the run's own thread and by the read-ahead workers alike,
// each with an examiner of its own.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/give_way.h"
#include "engine/text_search.h"
#include "platform/platform.h"

namespace veltrane {

struct Examination {
  enum class Outcome { kFound, kNotFound, kOpenFailed, kReadFailed };
  Outcome outcome = Outcome::kNotFound;
  std::uint32_t code = 0;  // the system's code when opening or reading failed
  // What the system said of the file before its bytes were read, where it
  // was asked or its open told.
  FileFacts facts;
  bool recalled = false;  // the answer is the index's, the file unopened
  // The open file that was searched, kept where it held the marker: the
  // copy then reads the very file examined, not whatever its name leads
  // to by then. Null where it was not kept (see TreeWalk).
  std::shared_ptr<InputFile> file;
  // What the open said of the file examined, where it told: what the copy
  // must still find.
  FileFacts opened;
};

class FileExaminer {
 public:
  explicit FileExaminer(Platform& platform) : platform_(platform), search_(platform) {}

  // Opens `path` for its text, once, and reads its first chunk: denying
  // writers, or sharing them for a UTF-16 file only, as loading the text
  // has always allowed. Null when it cannot be opened or read, with the
  // outcome and code in `failure`.
  std::unique_ptr<InputFile> Open(const std::string& path, Examination& failure);

  // Looks for `tag` in the file at `path`, as its loaded text would. Gives up
  // early, answering kNotFound, once `cancel` is set; gives way between
  // chunks.
  Examination Examine(const std::string& path, std::string_view tag,
                      const std::atomic<bool>* cancel = nullptr, const GiveWay& give_way = {});

  // Opens `path` ahead of its examination and tells the system that its
  // first chunk is wanted: the files prepared together are fetched
  // together, where one examined after the other would wait for each in
  // turn. Open takes the file from here; `path` must outlive that, or
  // Unprepare. Nothing is kept when the open fails: Open fails again, and
  // tells why.
  void Prepare(const std::string& path);
  // Closes what was prepared and not taken.
  void Unprepare() { prepared_.clear(); }

  // The search over the file Open gave.
  TextSearch& Search() { return search_; }

 private:
  Platform& platform_;
  TextSearch search_;
  std::vector<std::pair<std::string_view, std::unique_ptr<InputFile>>> prepared_;
};

}  // namespace veltrane
