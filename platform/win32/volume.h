#pragma once
// Whether a directory lies on another machine's storage, where a listing's
// facts may be old.

#include <string>

#include "platform/win32/sdk.h"

namespace veltrane::win32 {

// True when the directory open as `dir`, reached by `path` (in the form
// the platform hands the system, "\\?\UNC\..." for a share), lies on a
// network file system: a share by its path, and a mapped drive, a link or
// a mount point leading onto one by the device its handle is on. There a
// listing may give the client's own copy of a file's facts (a Windows
// client of SMB keeps them about ten seconds), where an open asks the
// server.
bool OnRemoteVolume(const std::wstring& path, HANDLE dir);

}  // namespace veltrane::win32
