#pragma once
#include <cstdio>

namespace veltrane {

// True when `stream` is an interactive terminal (a console on Windows),
// where a self-overwriting status line makes sense. The C runtime's
// _isatty counts any character device, the null device included, as one.
bool IsInteractiveTerminal(std::FILE* stream);

}  // namespace veltrane
