#pragma once
// The log box's lines. Outside a run each line goes into the box at once;
// during a run lines are gathered and go in together. The box lays out
// every line it takes, and each append costs it more the more text it
// holds: so lines go in a slice at a time, each slice as many lines as fit
// in a few tens of milliseconds, the window's events handled between
// slices, and less often as appends grow dearer, so that appending during
// a run stays a small part of it.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/win32/sdk.h"

namespace veltrane {

class MemoLog {
 public:
  // Lines this far apart in time still reach the box together.
  static constexpr ULONGLONG kGatherMs = 100;
  // After appending, lines wait this many times as long as it took, so
  // that appending takes about a tenth of a run's time however long the
  // log has grown; no number of lines forces an append sooner.
  static constexpr ULONGLONG kWaitPerAppend = 9;
  // The most one event processing spends appending: the window answers
  // nothing meanwhile.
  static constexpr double kSliceMs = 40;

  void Attach(HWND memo) { memo_ = memo; }

  // Adds `text` as the box's new last line, now or at a later flush.
  void Append(const std::string& text);
  // From now on lines wait for FlushIfDue or Release.
  void Hold();
  // Appends what waits, a slice at a time with `between` called after
  // each slice but the last, and lines go in at once again.
  void Release(const std::function<void()>& between = {});
  // Appends a slice of what waits, once it has waited long enough.
  void FlushIfDue(ULONGLONG now);

 private:
  // Appends waiting lines for about `most_ms`, at least one line; gives
  // the milliseconds it took.
  double AppendSlice(double most_ms);

  // How many lines to append at once now, and what that will cost.
  std::size_t LinesFor(double most_ms, double box_lines) const;
  // Learns from one append of `lines` into a box of `box_lines` that took
  // `took_ms`.
  void Learn(double box_lines, double lines, double took_ms);

  HWND memo_ = nullptr;
  bool held_ = false;
  // The waiting lines, each preceded by a line break; the first waiting
  // line begins at `taken_`.
  std::string pending_;
  std::size_t taken_ = 0;
  ULONGLONG last_flush_ = 0;
  ULONGLONG wait_ms_ = kGatherMs;
  // What an append costs the box lately: for each line it holds (gone
  // through again at every append, whatever it adds), measured now and
  // then by an append of a single line, and for each line it takes.
  double held_ms_ = 0;
  double taken_ms_ = 0.05;
  int appends_ = 0;
  std::size_t last_lines_ = 0;
};

}  // namespace veltrane
