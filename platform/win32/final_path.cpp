#include "platform/win32/final_path.h"

#include "platform/win32/handles.h"

namespace veltrane::win32 {

namespace {

// `path` without the prefix that lifts the path limits: "\\?\C:\x" is
// "C:\x", "\\?\UNC\server\share" is "\\server\share".
std::wstring WithoutPrefix(std::wstring path) {
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLong = L"\\\\?\\";
  if (path.compare(0, kUnc.size(), kUnc) == 0) return L"\\\\" + path.substr(kUnc.size());
  if (path.compare(0, kLong.size(), kLong) == 0) return path.substr(kLong.size());
  return path;
}

// The path the system gives for the file open as `handle`; empty when it
// gives none.
std::wstring FinalPath(HANDLE handle) {
  std::wstring path(512, L'\0');
  DWORD length =
      ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
  if (length >= path.size()) {
    path.resize(length + 1);
    length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
  }
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  return WithoutPrefix(std::move(path));
}

// `path` made full, its short names made long where the system knows
// them; empty when it cannot be made full.
std::wstring FullLongPath(const std::wstring& path) {
  DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  size = size ? ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr) : 0;
  if (size == 0 || size >= full.size()) return {};
  full.resize(size);
  const DWORD want = ::GetLongPathNameW(full.c_str(), nullptr, 0);
  if (want != 0) {
    std::wstring longer(want, L'\0');
    const DWORD got = ::GetLongPathNameW(full.c_str(), longer.data(), want);
    if (got != 0 && got < want) {
      longer.resize(got);
      full = std::move(longer);
    }
  }
  return WithoutPrefix(std::move(full));
}

bool SameText(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool IsDrivePath(const std::wstring& path) {
  return path.size() >= 3 &&
         ((path[0] >= L'a' && path[0] <= L'z') || (path[0] >= L'A' && path[0] <= L'Z')) &&
         path[1] == L':' && path[2] == L'\\';
}

}  // namespace

bool IsReachedAs(HANDLE handle, const std::wstring& asked) {
  const std::wstring final_path = FinalPath(handle);
  const std::wstring full = FullLongPath(asked);
  if (final_path.empty() || full.empty()) return false;
  if (SameText(final_path, full)) return true;
  // A mapped or substituted drive: the system names the share or folder
  // it stands for, as it names the drive's root.
  if (!IsDrivePath(full)) return false;
  const std::wstring root = L"\\\\?\\" + full.substr(0, 3);
  UniqueHandle drive(::CreateFileW(root.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!drive) return false;
  std::wstring stands_for = FinalPath(drive.get());
  if (stands_for.empty()) return false;
  if (stands_for.back() != L'\\') stands_for += L'\\';
  if (final_path.size() < stands_for.size() ||
      !SameText(final_path.substr(0, stands_for.size()), stands_for)) {
    return false;
  }
  return SameText(full.substr(0, 3) + final_path.substr(stands_for.size()), full);
}

}  // namespace veltrane::win32
