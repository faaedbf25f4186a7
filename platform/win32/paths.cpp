// How the Win32 layer spells paths: roots and elements, the "\\?\" form
// the wide functions take, full paths, and where the user's cache lies.

#include "engine/paths.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/win32/support.h"
#include "platform/win32/text.h"
#include "platform/win32/win32_platform.h"

namespace veltrane {
namespace {

using win32::IsWideSeparator;
using win32::KeepLastError;
using win32::Widen;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAnsiLeadByte(unsigned char byte) { return ::IsDBCSLeadByte(byte) != 0; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Positions of the separators of `path` that are single-byte characters.
std::vector<std::size_t> SeparatorPositions(const std::string& path) {
  std::vector<std::size_t> seps;
  ForEachChar(path, IsAnsiLeadByte, [&](std::size_t at, std::size_t width) {
    if (width == 1 && IsSeparator(path[at])) seps.push_back(at);
    return true;
  });
  return seps;
}

// Length of the root of `path`: "C:\" (3), "C:" (2), "\" (1),
// "\\server\share" (without the separator after it), "\\?\C:\", or 0 for a
// relative path.
std::size_t RootLength(const std::string& path, const std::vector<std::size_t>& seps) {
  auto next_separator = [&](std::size_t from) {
    auto it = std::lower_bound(seps.begin(), seps.end(), from);
    return it == seps.end() ? path.size() : *it;
  };
  auto drive_at = [&](std::size_t at) {
    return path.size() >= at + 2 && IsAsciiLetter(path[at]) && path[at + 1] == ':';
  };
  auto drive_root = [&](std::size_t at) {
    return at + 2 + (path.size() > at + 2 && IsSeparator(path[at + 2]) ? 1 : 0);
  };

  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    std::size_t pos = 2;
    if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && IsSeparator(path[3])) {
      pos = 4;
      if (path.size() >= pos + 4 && ::_strnicmp(path.c_str() + pos, "UNC", 3) == 0 &&
          IsSeparator(path[pos + 3])) {
        pos += 4;  // \\?\UNC\server\share
      } else if (drive_at(pos)) {
        return drive_root(pos);
      } else {
        return next_separator(pos);  // a device name
      }
    }
    const std::size_t server_end = next_separator(pos);
    if (server_end >= path.size()) return path.size();
    return next_separator(server_end + 1);
  }
  if (drive_at(0)) return drive_root(0);
  if (!path.empty() && IsSeparator(path[0])) return 1;
  return 0;
}

bool IsWideAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

}  // namespace

std::vector<std::string> DirectoryChain(const std::string& dir) {
  const std::vector<std::size_t> seps = SeparatorPositions(dir);
  const std::size_t root = RootLength(dir, seps);
  std::vector<std::string> chain;
  if (root > 0) chain.push_back(dir.substr(0, root));
  // Every single-byte separator past the root that follows a character
  // other than a separator ends an element; so does the end of the text.
  std::size_t previous_sep = std::string::npos;
  for (const std::size_t sep : seps) {
    const bool follows_separator = previous_sep != std::string::npos && previous_sep + 1 == sep;
    previous_sep = sep;
    if (sep <= root || follows_separator || sep == 0) continue;
    chain.push_back(dir.substr(0, sep));
  }
  const bool ends_in_separator = !seps.empty() && seps.back() + 1 == dir.size();
  if (dir.size() > root && !ends_in_separator) chain.push_back(dir);
  return chain;
}

std::wstring SystemPath(const std::string& path) {
  std::wstring wide = Widen(path);
  const std::size_t size = wide.size();
  std::wstring out;
  std::size_t pos = 0;
  std::size_t fixed = 0;  // elements ".." cannot climb out of
  if (size >= 3 && IsWideAsciiLetter(wide[0]) && wide[1] == L':' && IsWideSeparator(wide[2])) {
    out = L"\\\\?\\";
    out.append(wide, 0, 2);
    out += L'\\';
    pos = 3;
  } else if (size >= 3 && IsWideSeparator(wide[0]) && IsWideSeparator(wide[1]) &&
             !IsWideSeparator(wide[2])) {
    if ((wide[2] == L'?' || wide[2] == L'.') && (size == 3 || IsWideSeparator(wide[3]))) {
      return wide;
    }
    out = L"\\\\?\\UNC\\";
    pos = 2;
    fixed = 2;  // the server and the share
  } else {
    return wide;
  }

  // The elements after the root; "." goes, ".." takes the one before it.
  std::vector<std::wstring> elements;
  while (pos < size) {
    std::size_t end = pos;
    while (end < size && !IsWideSeparator(wide[end])) ++end;
    std::wstring element = wide.substr(pos, end - pos);
    pos = end + 1;
    if (element.empty() || element == L".") continue;
    if (element == L"..") {
      if (elements.size() > fixed) elements.pop_back();
      continue;
    }
    elements.push_back(std::move(element));
  }
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += L'\\';
    out += elements[i];
  }
  if (!elements.empty() && IsWideSeparator(wide.back())) out += L'\\';
  return out;
}

PathStyle Win32Platform::Style() const { return PathStyle{'\\', true, true}; }

bool Win32Platform::IsLeadByte(unsigned char byte) const { return IsAnsiLeadByte(byte); }

bool Win32Platform::FullPath(const std::string& path, std::string& full) {
  // Through the wide call, which knows no MAX_PATH; and with a separator
  // after the last element, so that a folder named like a device ("aux")
  // stays a folder instead of becoming "\\.\aux".
  std::wstring wide = Widen(path);
  // The system drops the blanks and dots that end a path's last element
  // (the ANSI calls reach "src" for "src  "); the separator added below
  // would keep them, so they go first. "." and ".." stay what they are.
  const std::size_t name_at = wide.find_last_of(L"\\/:") + 1;
  const std::wstring name = wide.substr(name_at);
  if (name != L"." && name != L"..") {
    std::size_t end = wide.size();
    while (end > name_at && (wide[end - 1] == L' ' || wide[end - 1] == L'.')) --end;
    if (end > name_at) wide.resize(end);
  }
  const bool added = !wide.empty() && wide.back() != L'\\' && wide.back() != L'/' &&
                     wide.back() != L':';  // "C:" is the drive's current folder
  if (added) wide += L'\\';
  // Ask for the size first, then fill; the current directory may change in
  // between (another thread), so go round again if the result outgrew the
  // buffer.
  DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  while (size != 0) {
    std::wstring buffer(size, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), size, buffer.data(), nullptr);
    if (length == 0) break;
    if (length < size) {
      buffer.resize(length);
      // The separator added above goes again, but a root keeps its own.
      if (added && buffer.size() > 1 && buffer.back() == L'\\' &&
          buffer[buffer.size() - 2] != L':' && buffer[buffer.size() - 2] != L'\\') {
        buffer.pop_back();
      }
      full = FromUtf16(reinterpret_cast<const char16_t*>(buffer.data()), buffer.size());
      return true;
    }
    size = length;
  }
  KeepLastError();
  return false;
}

std::string DefaultCacheDirectory() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD size = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH + 1);
  if (size == 0 || size > MAX_PATH) return {};
  // Only a directory the ANSI functions reach by the very same name will do.
  std::string narrow;
  if (!win32::NarrowExactly(std::wstring_view(buffer, size), narrow)) return {};
  // A folder named 工程籠 ends in the byte of "\" under code page 936.
  if (!EndsWithChar(narrow, '\\', IsAnsiLeadByte)) narrow += '\\';
  return narrow + "Veltrane\\";
}

}  // namespace veltrane
