#pragma once
// The one place that pulls in the system headers for the window front end.
// The program is an ANSI program; the few wide calls name their W forms.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
