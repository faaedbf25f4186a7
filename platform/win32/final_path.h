#pragma once
// Whether a handle is open on the very entry a path names. Wine opens what
// a Unix link leads to and shows no link at all, to a file or on the way to
// it; only the whole path the system gives for the handle tells.

#include <string>

#include "platform/win32/sdk.h"

namespace veltrane::win32 {

// True when the file open as `handle` is the entry `asked` names itself,
// reached through no link anywhere on the way: the path the system gives
// for the handle is `asked`, both made full and long and compared without
// regard to case (a drive mapped to a share, or substituted for a folder,
// counts as the path it stands for). False when the system cannot tell.
bool IsReachedAs(HANDLE handle, const std::wstring& asked);

}  // namespace veltrane::win32
