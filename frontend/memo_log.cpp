#include "frontend/memo_log.h"

#include <algorithm>

namespace veltrane {

void MemoLog::Append(const std::string& text) {
  pending_.push_back(text);
  if (!held_) Flush(pending_.size());
}

void MemoLog::Hold() {
  held_ = true;
  last_flush_ = GetTickCount64();
}

void MemoLog::Release() {
  held_ = false;
  Flush(pending_.size());
}

void MemoLog::FlushIfDue(ULONGLONG now) {
  if (!pending_.empty() && (now - last_flush_ >= kGatherMs || pending_.size() >= kSliceLines)) {
    Flush(kSliceLines);
  }
}

void MemoLog::Flush(std::size_t most) {
  last_flush_ = GetTickCount64();
  if (pending_.empty()) return;
  const auto length = static_cast<WPARAM>(GetWindowTextLengthW(memo_));
  // Lines are separated, not ended, by the break: the last line stays in
  // view at the bottom of the box instead of an empty one. A line is
  // preceded by one exactly when the box holds text before it.
  const auto taken =
      pending_.begin() + static_cast<std::ptrdiff_t>(std::min(most, pending_.size()));
  std::string text;
  for (auto line = pending_.begin(); line != taken; ++line) {
    if (length > 0 || !text.empty()) text += "\r\n";
    text += *line;
  }
  pending_.erase(pending_.begin(), taken);
  if (text.empty()) return;
  // Holding the box's redraw meanwhile was measured to gain nothing: the
  // cost is in laying out the new lines, once per line whatever is drawn.
  SendMessageA(memo_, EM_SETSEL, length, static_cast<LPARAM>(length));
  SendMessageA(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

}  // namespace veltrane
