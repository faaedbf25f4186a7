#include "frontend/memo_log.h"

#include <algorithm>

namespace veltrane {
namespace {

constexpr char kBreak[] = "\r\n";
constexpr std::size_t kBreakSize = sizeof kBreak - 1;

double Milliseconds(LONGLONG ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

void MemoLog::Append(const std::string& text) {
  pending_ += kBreak;
  pending_ += text;
  if (!held_) Flush();
}

void MemoLog::Hold() {
  held_ = true;
  last_flush_ = GetTickCount64();
}

void MemoLog::Release() {
  held_ = false;
  Flush();
}

void MemoLog::FlushIfDue(ULONGLONG now) {
  if (!pending_.empty() && now - last_flush_ >= wait_ms_) Flush();
}

void MemoLog::Flush() {
  if (pending_.empty()) {
    last_flush_ = GetTickCount64();
    return;
  }
  LARGE_INTEGER started;
  QueryPerformanceCounter(&started);
  const auto length = static_cast<WPARAM>(GetWindowTextLengthW(memo_));
  // Lines are separated, not ended, by the break: the last line stays in
  // view at the bottom of the box instead of an empty one. A line is
  // preceded by one exactly when the box holds text before it, so into an
  // empty box the breaks before the first line that is not empty go.
  std::size_t skip = 0;
  if (length == 0) {
    while (pending_.compare(skip, kBreakSize, kBreak) == 0) skip += kBreakSize;
  }
  if (skip < pending_.size()) {
    SendMessageA(memo_, EM_SETSEL, length, static_cast<LPARAM>(length));
    SendMessageA(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(pending_.c_str() + skip));
  }
  pending_.clear();
  LARGE_INTEGER ended;
  QueryPerformanceCounter(&ended);
  const auto took = static_cast<ULONGLONG>(Milliseconds(ended.QuadPart - started.QuadPart));
  wait_ms_ = std::max(kGatherMs, kWaitPerAppend * took);
  last_flush_ = GetTickCount64();
}

}  // namespace veltrane
