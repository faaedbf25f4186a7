#pragma once
// The one place that pulls in <windows.h>: trimmed to what the program
// needs, and without the min/max macros that break <algorithm>. The program
// is an ANSI program; the few wide calls name their W forms.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
