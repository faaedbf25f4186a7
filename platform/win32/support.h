#pragma once
// What the files of the Win32 layer share: the last error, kept per thread,
// and the few path and time helpers that more than one concern asks for.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32/sdk.h"

namespace veltrane::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 code units are Windows' WCHAR");

// The error code of the last failed call, one per thread: a read-ahead
// thread must not see, nor clobber, the walk's.
inline thread_local std::uint32_t t_last_error = 0;

inline void KeepLastError() { t_last_error = ::GetLastError(); }

inline bool IsWideSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

inline bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Where the name of `path` starts: past its last separator, or 0.
inline std::size_t NameStart(const std::wstring& path) {
  const std::size_t sep = path.find_last_of(L"\\/");
  return sep == std::wstring::npos ? 0 : sep + 1;
}

inline std::int64_t Nanoseconds(std::int64_t ticks) { return ticks * 100; }
inline std::int64_t Nanoseconds(const FILETIME& time) {
  return Nanoseconds(static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime));
}

}  // namespace veltrane::win32
