#pragma once
// The log box's lines. Outside a run each line goes into the box at once;
// during a run lines are gathered and go in together. The box lays out
// every line it takes, and each append and each repaint costs it a little
// more the more text it holds: so lines go in one append a slice, each as
// many lines as fit in about a tenth of a second, the window's events
// handled between slices, the box repainted a few times a second, and less
// often as appends grow dearer, so that appending during a run stays a
// small part of it.

#include <cstddef>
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
  // nothing meanwhile, so well below the quarter second in which a click
  // still feels answered, and long enough that what each append costs for
  // the text the box holds stays small beside it.
  static constexpr double kSliceMs = 100;
  // While lines wait, the box shows them at least this often.
  static constexpr ULONGLONG kRepaintMs = 250;

  // Takes `memo`, a wide multi-line edit box, and gives it the log's own
  // word breaker: with the box's default each append would cost as much as
  // the whole text.
  void Attach(HWND memo);

  // Adds `text` as the box's new last line, now or at a later flush: at
  // once unless lines are held or still wait.
  void Append(const std::string& text);
  // From now on lines wait for FlushIfDue, Release and DrainSlice. The box
  // takes no typing meanwhile: what a user typed would land in the middle
  // of the lines the program writes.
  void Hold();
  // Appends one slice of what waits, and lines are no longer held; gives
  // whether lines still wait, for DrainSlice to take a slice at a time.
  bool Release();
  // Appends one slice of what waits; gives whether lines still wait.
  bool DrainSlice();
  // Drops what waits: the window is going, and nobody will read it.
  void Discard();
  // Appends a slice of what waits, once it has waited long enough.
  void FlushIfDue(ULONGLONG now);
  // The lines still waiting for the box.
  std::size_t Waiting() const { return waiting_; }

 private:
  // Appends waiting lines for about `most_ms`, at least one line; gives
  // the milliseconds it took.
  double AppendSlice(double most_ms);
  // Appends the next `lines` waiting lines (fewer when fewer wait), and
  // learns from what that cost.
  void AppendLines(std::size_t lines);
  double BoxLines() const;
  // Once nothing waits and nothing is held: the box empty of what waited,
  // and open to typing again.
  void EndIfDrained();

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
  std::size_t waiting_ = 0;
  ULONGLONG last_flush_ = 0;
  ULONGLONG last_paint_ = 0;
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
