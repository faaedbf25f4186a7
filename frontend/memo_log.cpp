#include "frontend/memo_log.h"

namespace veltrane {

void MemoLog::Append(const std::string& text) {
  pending_.push_back(text);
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
  if (!pending_.empty() && now - last_flush_ >= kGatherMs) Flush();
}

void MemoLog::Flush() {
  last_flush_ = GetTickCount64();
  if (pending_.empty()) return;
  const auto length = static_cast<WPARAM>(GetWindowTextLengthW(memo_));
  // Lines are separated, not ended, by the break: the last line stays in
  // view at the bottom of the box instead of an empty one. A line is
  // preceded by one exactly when the box holds text before it.
  std::string text;
  for (const std::string& line : pending_) {
    if (length > 0 || !text.empty()) text += "\r\n";
    text += line;
  }
  pending_.clear();
  if (text.empty()) return;
  // Holding the box's redraw meanwhile was measured to gain nothing: the
  // cost is in laying out the new lines, once per line whatever is drawn.
  SendMessageA(memo_, EM_SETSEL, length, static_cast<LPARAM>(length));
  SendMessageA(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

}  // namespace veltrane
