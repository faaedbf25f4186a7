#pragma once
// The log box's lines. Outside a run each line goes into the box at once;
// during a run lines are gathered and go in together every so often, since
// the box's cost for an append grows with the text it holds.

#include <string>
#include <vector>

#include "platform/win32_sdk.h"

namespace veltrane {

class MemoLog {
 public:
  // Lines this far apart in time still reach the box together.
  static constexpr ULONGLONG kGatherMs = 100;

  void Attach(HWND memo) { memo_ = memo; }

  // Adds `text` as the box's new last line, now or at the next flush.
  void Append(const std::string& text);
  // From now on lines wait for FlushIfDue or Release.
  void Hold();
  // Appends what waits, and lines go in at once again.
  void Release();
  // Appends what waits when the last append is kGatherMs old.
  void FlushIfDue(ULONGLONG now);

 private:
  void Flush();

  HWND memo_ = nullptr;
  bool held_ = false;
  std::vector<std::string> pending_;
  ULONGLONG last_flush_ = 0;
};

}  // namespace veltrane
