#pragma once
// The log box's lines. Outside a run each line goes into the box at once;
// during a run lines are gathered and go in together every so often, since
// the box's cost for an append grows with the text it holds.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/win32_sdk.h"

namespace veltrane {

class MemoLog {
 public:
  // Lines this far apart in time still reach the box together.
  static constexpr ULONGLONG kGatherMs = 100;
  // The most lines one event processing puts into the box, and as many as
  // go in without waiting for kGatherMs: the box lays out every new line
  // (a tenth of a millisecond each under Wine) and the window answers
  // nothing meanwhile.
  static constexpr std::size_t kSliceLines = 250;

  void Attach(HWND memo) { memo_ = memo; }

  // Adds `text` as the box's new last line, now or at a later flush.
  void Append(const std::string& text);
  // From now on lines wait for FlushIfDue or Release.
  void Hold();
  // Appends what waits, and lines go in at once again.
  void Release();
  // Appends up to kSliceLines of what waits when the last append is
  // kGatherMs old or that many wait.
  void FlushIfDue(ULONGLONG now);

 private:
  void Flush(std::size_t most);

  HWND memo_ = nullptr;
  bool held_ = false;
  std::vector<std::string> pending_;
  ULONGLONG last_flush_ = 0;
};

}  // namespace veltrane
