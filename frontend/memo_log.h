#pragma once
// The log box's lines. Outside a run each line goes into the box at once;
// during a run lines are gathered and go in together, less often as the
// box's text grows: the box's cost for an append grows with the text it
// holds, and the time spent appending stays a small part of the run's.

#include <cstddef>
#include <string>

#include "platform/win32_sdk.h"

namespace veltrane {

class MemoLog {
 public:
  // Lines this far apart in time still reach the box together.
  static constexpr ULONGLONG kGatherMs = 100;
  // After an append, lines wait this many times as long as it took, so
  // that appending takes at most about a tenth of a run, however long the
  // log has grown; no number of lines forces an append sooner.
  static constexpr ULONGLONG kWaitPerAppend = 9;

  void Attach(HWND memo) { memo_ = memo; }

  // Adds `text` as the box's new last line, now or at a later flush.
  void Append(const std::string& text);
  // From now on lines wait for FlushIfDue or Release.
  void Hold();
  // Appends what waits, and lines go in at once again.
  void Release();
  // Appends what waits once it has waited long enough.
  void FlushIfDue(ULONGLONG now);

  // How long lines now wait during a run, in milliseconds.
  ULONGLONG WaitMs() const { return wait_ms_; }

 private:
  void Flush();

  HWND memo_ = nullptr;
  bool held_ = false;
  // The waiting lines, each preceded by a line break.
  std::string pending_;
  ULONGLONG last_flush_ = 0;
  ULONGLONG wait_ms_ = kGatherMs;
};

}  // namespace veltrane
