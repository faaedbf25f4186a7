#include "frontend/word_break.h"

#include <algorithm>

namespace veltrane {
namespace {

enum class Kind { kBlank, kLineEnd, kText };

Kind KindOf(WCHAR c) {
  if (c == L' ' || c == L'\t') return Kind::kBlank;
  if (c == L'\r' || c == L'\n') return Kind::kLineEnd;
  return Kind::kText;
}

// A word begins after a blank, after a line feed (so CR LF CR LF is two
// words), and where text gives way to a line end or a line end to text.
bool WordBeginsAt(const WCHAR* text, int at) {
  if (at == 0) return true;
  const Kind here = KindOf(text[at]);
  if (here == Kind::kBlank) return false;
  const WCHAR before = text[at - 1];
  const Kind kind_before = KindOf(before);
  return kind_before == Kind::kBlank || before == L'\n' || kind_before != here;
}

}  // namespace

int CALLBACK BreakAtBlanks(LPWSTR text, int index, int count, int code) {
  if (text == nullptr || count <= 0) return 0;
  switch (code) {
    case WB_LEFT: {
      // An index outside the text stands for its nearest end; the box asks
      // with -1 when a line's one character is wider than the box.
      int at = std::min(index, count) - 1;
      while (at > 0 && !WordBeginsAt(text, at)) --at;
      return std::max(at, 0);
    }
    case WB_RIGHT: {
      int at = std::clamp(index, 0, count);
      while (at < count && !WordBeginsAt(text, at)) ++at;
      return at;
    }
    case WB_ISDELIMITER:
      return index >= 0 && index < count && KindOf(text[index]) == Kind::kBlank ? TRUE : FALSE;
    default:
      return 0;
  }
}

}  // namespace veltrane
