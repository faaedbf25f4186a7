#include "frontend/memo_log.h"

#include <algorithm>
#include <cmath>

#include "frontend/word_break.h"

namespace veltrane {
namespace {

constexpr char kBreak[] = "\r\n";
constexpr std::size_t kBreakSize = sizeof kBreak - 1;
constexpr std::size_t kFewestLines = 16;
// Every so many appends one is a single line, once the box holds so many.
constexpr int kProbeEvery = 8;
constexpr double kProbeFrom = 1000;

double NowMs() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

void MemoLog::Attach(HWND memo) {
  memo_ = memo;
  SendMessageW(memo_, EM_SETWORDBREAKPROC, 0, reinterpret_cast<LPARAM>(BreakAtBlanks));
}

void MemoLog::Append(const std::string& text) {
  // Behind lines that still wait it waits too, so the order holds.
  const bool behind = waiting_ > 0;
  pending_ += kBreak;
  pending_ += text;
  ++waiting_;
  if (!held_ && !behind) {
    AppendLines(waiting_);
    EndIfDrained();
  }
}

void MemoLog::Hold() {
  held_ = true;
  last_flush_ = GetTickCount64();
  SendMessageA(memo_, EM_SETREADONLY, TRUE, 0);
}

bool MemoLog::Release() {
  held_ = false;
  return DrainSlice();
}

bool MemoLog::DrainSlice() {
  if (taken_ < pending_.size()) AppendSlice(kSliceMs);
  last_flush_ = GetTickCount64();
  EndIfDrained();
  return waiting_ > 0;
}

void MemoLog::Discard() {
  pending_.clear();
  taken_ = 0;
  waiting_ = 0;
  EndIfDrained();
}

void MemoLog::EndIfDrained() {
  if (waiting_ > 0) return;
  pending_.clear();
  taken_ = 0;
  if (!held_) SendMessageA(memo_, EM_SETREADONLY, FALSE, 0);
}

void MemoLog::FlushIfDue(ULONGLONG now) {
  if (taken_ >= pending_.size() || now - last_flush_ < wait_ms_) return;
  const double took = AppendSlice(kSliceMs);
  wait_ms_ = std::max(kGatherMs, static_cast<ULONGLONG>(std::ceil(kWaitPerAppend * took)));
  last_flush_ = GetTickCount64();
  EndIfDrained();
}

std::size_t MemoLog::LinesFor(double most_ms, double box_lines) const {
  // Where going through what the box holds costs more than the slice, an
  // append takes as many new lines as that costs, so that the appends at
  // most double the work.
  const double again = held_ms_ * box_lines;
  const double for_new = std::max(most_ms - again, again);
  const auto lines = static_cast<std::size_t>(for_new / std::max(taken_ms_, 1e-4));
  // A wrong guess at the costs grows an append at most twofold.
  return std::clamp<std::size_t>(lines, kFewestLines, 2 * last_lines_ + kFewestLines);
}

void MemoLog::Learn(double box_lines, double lines, double took_ms) {
  ++appends_;
  if (lines == 1 && box_lines >= kProbeFrom) {
    held_ms_ = (held_ms_ + took_ms / box_lines) / 2;
    return;
  }
  last_lines_ = static_cast<std::size_t>(lines);
  const double each = std::max(1e-4, (took_ms - held_ms_ * box_lines) / lines);
  taken_ms_ = (taken_ms_ + each) / 2;
}

double MemoLog::AppendSlice(double most_ms) {
  const double started = NowMs();
  // Now and then a single line first, to measure what the box's text
  // costs. Then one append for the slice: each append costs the box its
  // text again, so one that fell short of the slice is not topped up.
  if (appends_ % kProbeEvery == 0 && BoxLines() >= kProbeFrom) AppendLines(1);
  if (taken_ < pending_.size()) AppendLines(LinesFor(most_ms - (NowMs() - started), BoxLines()));
  return NowMs() - started;
}

double MemoLog::BoxLines() const {
  return static_cast<double>(SendMessageA(memo_, EM_GETLINECOUNT, 0, 0));
}

void MemoLog::AppendLines(std::size_t lines) {
  const double box_lines = BoxLines();
  std::size_t end = taken_;
  std::size_t count = 0;
  while (count < lines && end < pending_.size()) {
    const std::size_t next = pending_.find(kBreak, end + kBreakSize);
    end = next == std::string::npos ? pending_.size() : next;
    ++count;
  }
  const auto length = static_cast<WPARAM>(GetWindowTextLengthW(memo_));
  // Lines are separated, not ended, by the break: the last line stays in
  // view at the bottom of the box instead of an empty one. A line is
  // preceded by one exactly when the box holds text before it, so into an
  // empty box the breaks before the first line that is not empty go.
  std::size_t from = taken_;
  if (length == 0) {
    while (from < end && pending_.compare(from, kBreakSize, kBreak) == 0) from += kBreakSize;
  }
  const double before = NowMs();
  if (from < end) {
    const std::string text = pending_.substr(from, end - from);
    // The lines go at the end whatever the user selected meanwhile, and
    // the user's caret and selection are put back: they lie before the
    // end, so the appended text moves neither.
    DWORD selection_start = 0;
    DWORD selection_end = 0;
    SendMessageA(memo_, EM_GETSEL, reinterpret_cast<WPARAM>(&selection_start),
                 reinterpret_cast<LPARAM>(&selection_end));
    // Painted once afterwards, not as each line goes in: a third less
    // work for the box under Wine.
    SendMessageA(memo_, WM_SETREDRAW, FALSE, 0);
    SendMessageA(memo_, EM_SETSEL, length, static_cast<LPARAM>(length));
    SendMessageA(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageA(memo_, EM_SETSEL, selection_start, static_cast<LPARAM>(selection_end));
    SendMessageA(memo_, WM_SETREDRAW, TRUE, 0);
    // While lines still wait, painted now and then only: under Wine a
    // paint goes through the box's lines up to each line it shows, so it
    // costs more the longer the log. Wine's box marks what it changed for
    // repainting even with its redraw held; that waits for the next paint,
    // which repaints the whole box.
    const ULONGLONG now = GetTickCount64();
    if (end == pending_.size() || now - last_paint_ >= kRepaintMs) {
      InvalidateRect(memo_, nullptr, TRUE);
      last_paint_ = now;
    } else {
      ValidateRect(memo_, nullptr);
    }
  }
  taken_ = end;
  waiting_ -= std::min(waiting_, count);
  Learn(box_lines, static_cast<double>(count), NowMs() - before);
}

}  // namespace veltrane
