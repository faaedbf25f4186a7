#pragma once
// Where the log box wraps its lines.
//
// The box's own word breaker (Uniscribe's, in the common controls) goes
// through the box's whole text again after every change, so each line
// appended to a long log costs as much as the log. This one looks only at
// the characters around the point asked about. It breaks where the classic
// default does for the log's text: a line wraps after blanks; a run without
// blanks that does not fit is left to the box, which breaks it where it
// stops fitting when no break is found.
//
// Wide text only: the box it serves is a wide window, which the system
// always hands its wide text. An ANSI box would be handed bytes on Windows
// and wide characters by Wine's common controls, and one procedure could
// not read both.

#include "platform/win32/sdk.h"

namespace veltrane {

// An EditWordBreakProc. `text` holds `count` characters; line ends (CR LF,
// CR CR LF) stand as words of their own.
//   WB_LEFT: the last beginning of a word before `index` (0 when none).
//   WB_RIGHT: the first beginning of a word at or after `index`, or `count`.
//   WB_ISDELIMITER: whether the character at `index` is a blank.
int CALLBACK BreakAtBlanks(LPWSTR text, int index, int count, int code);

}  // namespace veltrane
