#include "platform/win32/win32_platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <utility>

#include "platform/files.h"
#include "platform/temporary_name.h"
#include "platform/win32/final_path.h"
#include "platform/win32/handles.h"
#include "platform/win32/temporary.h"
#include "platform/win32/text.h"
#include "platform/win32/volume.h"

namespace veltrane {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 code units are Windows' WCHAR");

using win32::MarkForDeletion;
using win32::NarrowExactly;
using win32::UniqueFind;
using win32::UniqueHandle;
using win32::Widen;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Positions of the separators of `path` that are single-byte characters.
std::vector<std::size_t> SeparatorPositions(const std::string& path) {
  std::vector<std::size_t> seps;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (::IsDBCSLeadByte(byte) && i + 1 < path.size()) {
      ++i;  // the trail byte may have the value of "\"
    } else if (IsSeparator(path[i])) {
      seps.push_back(i);
    }
  }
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

// The error code of the last failed call, one per thread: a read-ahead
// thread must not see, nor clobber, the walk's.
thread_local std::uint32_t t_last_error = 0;

void KeepLastError() { t_last_error = ::GetLastError(); }

bool IsWideSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsWideAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

EntryKind KindOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryKind::kLink
                                                            : EntryKind::kDirectory;
  }
  return EntryKind::kFile;
}

class Win32Listing final : public DirListing {
 public:
  // An empty listing: a drive root with nothing in it has no "." or "..".
  Win32Listing() : find_(INVALID_HANDLE_VALUE), pending_(false), done_(true) {}
  Win32Listing(HANDLE find, const WIN32_FIND_DATAW& first) : find_(find), data_(first) {}

  bool Next(DirEntry& entry) override {
    if (done_) return false;
    if (!pending_) {
      if (!::FindNextFileW(find_.get(), &data_)) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_NO_MORE_FILES) {
          error_ = code;
          t_last_error = code;
        }
        done_ = true;
        return false;
      }
    }
    pending_ = false;
    entry.name_error = NarrowExactly(data_.cFileName, entry.name) ? 0 : kErrorNoUnicodeTranslation;
    entry.attributes = data_.dwFileAttributes;
    entry.kind = KindOf(data_.dwFileAttributes);
    return true;
  }

  std::uint32_t Error() const override { return error_; }

 private:
  UniqueFind find_;
  WIN32_FIND_DATAW data_{};
  bool pending_ = true;  // the entry FindFirstFileExW gave is not yet handed out
  bool done_ = false;
  std::uint32_t error_ = 0;
};

std::int64_t Nanoseconds(std::int64_t ticks) { return ticks * 100; }
std::int64_t Nanoseconds(const FILETIME& time) {
  return Nanoseconds(static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime));
}

// What NtQueryDirectoryFile gives for the information class below: the
// entries with their times, size and file identity, without the short
// names that the "both" classes make the system look up for every entry
// (Wine computes each one; listings took three times as long).
struct IdFullDirInfo {
  ULONG NextEntryOffset;
  ULONG FileIndex;
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  LARGE_INTEGER EndOfFile;
  LARGE_INTEGER AllocationSize;
  ULONG FileAttributes;
  ULONG FileNameLength;
  ULONG EaSize;
  LARGE_INTEGER FileId;
  WCHAR FileName[1];
};
constexpr int kFileIdFullDirectoryInformation = 38;
constexpr LONG kStatusNoMoreFiles = static_cast<LONG>(0x80000006);

struct IoStatus {
  union {
    LONG Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;
};
using QueryDirectoryFn = LONG(WINAPI*)(HANDLE, HANDLE, PVOID, PVOID, IoStatus*, PVOID, ULONG, int,
                                       BOOLEAN, PVOID, BOOLEAN);
using StatusToErrorFn = ULONG(WINAPI*)(LONG);

struct NtDirectoryCalls {
  QueryDirectoryFn query = nullptr;
  StatusToErrorFn to_error = nullptr;
};

const NtDirectoryCalls& NtCalls() {
  static const NtDirectoryCalls calls = [] {
    NtDirectoryCalls found;
    if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
      found.query = reinterpret_cast<QueryDirectoryFn>(
          reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "NtQueryDirectoryFile")));
      found.to_error = reinterpret_cast<StatusToErrorFn>(
          reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    }
    if (!found.query || !found.to_error) found = NtDirectoryCalls{};
    return found;
  }();
  return calls;
}

// Reads the next batch of `dir` into `batch`; false at the end (code 0) or
// on a failure (its code).
bool QueryBatch(HANDLE dir, std::vector<std::uint64_t>& batch, DWORD& code) {
  IoStatus io{};
  const LONG status = NtCalls().query(dir, nullptr, nullptr, nullptr, &io, batch.data(),
                                      static_cast<ULONG>(batch.size() * sizeof(std::uint64_t)),
                                      kFileIdFullDirectoryInformation, FALSE, nullptr, FALSE);
  if (status >= 0) return true;
  code = status == kStatusNoMoreFiles ? 0 : NtCalls().to_error(status);
  return false;
}

// A listing read through the directory's own handle: the same entries in
// the same order as FindFirstFileExW gives, with what the index compares
// (size, times, file index) for every plain file at no cost of its own.
class Win32IdListing final : public DirListing {
 public:
  static constexpr std::size_t kBatchBytes = 64 * 1024;

  // `batch` holds the first answer of the handle. Without `facts`, plain
  // files are listed without theirs, to be asked of the file itself.
  Win32IdListing(UniqueHandle dir, std::vector<std::uint64_t> batch, bool facts)
      : dir_(std::move(dir)), batch_(std::move(batch)), facts_(facts) {}

  bool Next(DirEntry& entry) override {
    if (done_) return false;
    if (at_ == kNone) {
      DWORD code = 0;
      if (!QueryBatch(dir_.get(), batch_, code)) {
        if (code != 0) {
          error_ = code;
          t_last_error = code;
        }
        done_ = true;
        return false;
      }
      at_ = 0;
    }
    const auto* info =
        reinterpret_cast<const IdFullDirInfo*>(reinterpret_cast<const char*>(batch_.data()) + at_);
    at_ = info->NextEntryOffset == 0 ? kNone : at_ + info->NextEntryOffset;
    const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
    entry.name_error = NarrowExactly(name, entry.name) ? 0 : kErrorNoUnicodeTranslation;
    entry.attributes = info->FileAttributes;
    entry.kind = KindOf(info->FileAttributes);
    entry.facts = FileFacts{};
    if (facts_ &&
        (info->FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
      entry.facts.known = true;
      entry.facts.size = static_cast<std::uint64_t>(info->EndOfFile.QuadPart);
      entry.facts.write_time = Nanoseconds(info->LastWriteTime.QuadPart);
      entry.facts.change_time = Nanoseconds(info->ChangeTime.QuadPart);
      entry.facts.index_high = static_cast<std::uint32_t>(info->FileId.HighPart);
      entry.facts.index_low = info->FileId.LowPart;
    }
    return true;
  }

  std::uint32_t Error() const override { return error_; }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  UniqueHandle dir_;
  std::vector<std::uint64_t> batch_;  // 8-byte aligned, as the entries need
  std::size_t at_ = 0;
  bool done_ = false;
  std::uint32_t error_ = 0;
  bool facts_ = true;
};

// The listing through the directory's handle, or null when the system
// cannot give one that way (the caller lists as ever, which also tells why
// a directory cannot be listed at all).
std::unique_ptr<DirListing> ListById(const std::wstring& dir) {
  if (!NtCalls().query) return nullptr;
  UniqueHandle handle(::CreateFileW(dir.c_str(), FILE_LIST_DIRECTORY,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return nullptr;
  std::vector<std::uint64_t> batch(Win32IdListing::kBatchBytes / sizeof(std::uint64_t));
  DWORD code = 0;
  if (!QueryBatch(handle.get(), batch, code)) {
    // An empty drive root ends at once; anything else is the old way's to
    // tell.
    if (code != 0) return nullptr;
    return std::make_unique<Win32Listing>();
  }
  // On a share the listing's facts may be the client's cached copy; an
  // open of the file goes to the server (Facts), and still saves the read
  // and the search.
  const bool facts = !win32::OnRemoteVolume(dir, handle.get());
  return std::make_unique<Win32IdListing>(std::move(handle), std::move(batch), facts);
}

// The facts of the disk file open as `handle`, as the system gives them
// for it (from the server, on a share). False with t_last_error set.
bool FactsOfHandle(HANDLE handle, FileFacts& facts) {
  facts = FileFacts{};
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandle(handle, &info) ||
      !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    KeepLastError();
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      ::GetFileType(handle) != FILE_TYPE_DISK) {
    t_last_error = kErrorNotRegularFile;
    return false;
  }
  facts.known = true;
  facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  facts.write_time = Nanoseconds(info.ftLastWriteTime);
  facts.change_time = Nanoseconds(basic.ChangeTime.QuadPart);
  // The listing cannot tell the volume without asking for it per directory
  // (under Wine that tripled a listing's time), so neither does this: an
  // index is kept per source path, and a file's index is its identity
  // there.
  facts.index_high = info.nFileIndexHigh;
  facts.index_low = info.nFileIndexLow;
  return true;
}

class Win32InputFile final : public InputFile {
 public:
  Win32InputFile(UniqueHandle handle, std::wstring path)
      : handle_(std::move(handle)), path_(std::move(path)) {}

  // Only on a share, where the listing gave none: elsewhere the listing's
  // facts stand, and asking again would cost every file a call.
  bool Facts(FileFacts& facts) override {
    facts = FileFacts{};
    return win32::OnRemoteVolume(path_, handle_.get()) && FactsOfHandle(handle_.get(), facts);
  }

  bool Read(char* buffer, std::size_t size, std::size_t& got) override {
    // ReadFile counts in DWORDs; a request beyond that is cut, which the
    // caller's read loop absorbs.
    const auto ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD read = 0;
    if (!::ReadFile(handle_.get(), buffer, ask, &read, nullptr)) {
      KeepLastError();
      got = 0;
      return false;
    }
    got = read;
    return true;
  }

  std::uint64_t SizeHint() override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_.get(), &size) || size.QuadPart < 0) return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

 private:
  UniqueHandle handle_;
  std::wstring path_;
};

// Where the name of `path` starts: past its last separator, or 0.
std::size_t NameStart(const std::wstring& path) {
  const std::size_t sep = path.find_last_of(L"\\/");
  return sep == std::wstring::npos ? 0 : sep + 1;
}

bool WriteAll(HANDLE handle, const char* data, DWORD size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(handle, data, size, &written, nullptr)) return false;
    data += written;
    size -= written;
  }
  return true;
}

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

Win32Platform::Win32Platform() {
  random_.seed(
      static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
}

PathStyle Win32Platform::Style() const { return PathStyle{'\\', true, true}; }

bool Win32Platform::IsLeadByte(unsigned char byte) const { return ::IsDBCSLeadByte(byte) != 0; }

std::uint32_t Win32Platform::LastError() const { return t_last_error; }

std::unique_ptr<DirListing> Win32Platform::List(const std::string& dir) {
  std::wstring pattern = SystemPath(dir);
  if (!pattern.empty() && !IsWideSeparator(pattern.back())) pattern += L'\\';
  if (auto listing = ListById(pattern)) return listing;
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_INVALID_PARAMETER) {
    // Systems before Windows 7 know neither the basic information level
    // nor the large fetch.
    find = ::FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch,
                              nullptr, 0);
  }
  if (find == INVALID_HANDLE_VALUE) {
    KeepLastError();
    // Only a drive root lists no "." and "..": empty, it matches nothing.
    if (t_last_error == ERROR_FILE_NOT_FOUND && IsDirectory(SystemPath(dir))) {
      return std::make_unique<Win32Listing>();
    }
    return nullptr;
  }
  return std::make_unique<Win32Listing>(find, data);
}

std::uint32_t Win32Platform::Attributes(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) KeepLastError();
  return attributes;
}

bool Win32Platform::CreateDirectories(const std::string& dir) {
  const std::vector<std::string> chain = DirectoryChain(dir);
  if (chain.empty()) {
    t_last_error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  std::vector<std::wstring> paths;
  paths.reserve(chain.size());
  for (const std::string& step : chain) paths.push_back(SystemPath(step));
  // Look from the innermost directory outwards for the first one that
  // exists, then create the rest inwards: only what is missing is created,
  // so existing parents that we may not write to (a share, a drive root)
  // never make the call fail.
  std::size_t missing = paths.size();
  while (missing > 0 && !IsDirectory(paths[missing - 1])) --missing;
  for (std::size_t i = missing; i < paths.size(); ++i) {
    if (!::CreateDirectoryW(paths[i].c_str(), nullptr)) {
      const DWORD error = ::GetLastError();
      // Someone else may have made it meanwhile; only its absence counts.
      if (!IsDirectory(paths[i])) {
        t_last_error = error;
        return false;
      }
    }
  }
  return true;
}

namespace {

// Reading attributes only, sharing everything, opens whatever the name
// leads to (a directory too, with backup semantics) without disturbing
// another opener and without reading a device.
UniqueHandle OpenForAttributes(const std::string& path) {
  return UniqueHandle(::CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

bool Win32Platform::Identity(const std::string& path, FileId& id) {
  UniqueHandle handle = OpenForAttributes(path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!handle || !::GetFileInformationByHandle(handle.get(), &info)) {
    KeepLastError();
    return false;
  }
  id.volume = info.dwVolumeSerialNumber;
  id.index_high = info.nFileIndexHigh;
  id.index_low = info.nFileIndexLow;
  return true;
}

bool Win32Platform::CopyNoOverwrite(const std::string& from, const std::string& to,
                                    const std::function<void()>& give_way) {
  const std::wstring source = SystemPath(from);
  const std::wstring target = SystemPath(to);
  auto fail = [](DWORD code) {
    t_last_error = code == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : code;
    return false;
  };
  if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return fail(ERROR_FILE_EXISTS);
  }
  // Others may go on reading and writing the source, as the system's copy
  // allows (a UTF-16 file held for writing is collected).
  UniqueHandle in(::CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in) {
    const DWORD code = ::GetLastError();
    return fail(code == ERROR_ACCESS_DENIED && IsDirectory(source) ? kErrorSourceIsDirectory
                                                                   : code);
  }
  if (::GetFileType(in.get()) != FILE_TYPE_DISK) return fail(kErrorNotRegularFile);
  // Not GetFileInformationByHandle: its volume serial costs Wine a look at
  // the device, every time.
  FILE_BASIC_INFO info;
  if (!::GetFileInformationByHandleEx(in.get(), FileBasicInfo, &info, sizeof info)) {
    return fail(::GetLastError());
  }

  win32::TemporaryFile temp;
  DWORD code = 0;
  if (!temp.Create(target.substr(0, NameStart(target)), code)) return fail(code);
  // One buffer a thread for every copy: allocating a large one afresh costs
  // more than a small file's whole copy under Wine.
  constexpr DWORD kChunk = 1u << 20;
  thread_local const std::unique_ptr<char[]> buffer(new char[kChunk]);
  for (bool first = true;; first = false) {
    if (!first && give_way) give_way();
    DWORD got = 0;
    if (!::ReadFile(in.get(), buffer.get(), kChunk, &got, nullptr)) return fail(::GetLastError());
    if (got == 0) break;
    if (!WriteAll(temp.get(), buffer.get(), got)) return fail(::GetLastError());
  }
  // Like the system's copy, the copy keeps the source's times; its
  // attributes come last, since a read-only file's name cannot be deleted.
  FILE_BASIC_INFO times{};
  times.LastAccessTime = info.LastAccessTime;
  times.LastWriteTime = info.LastWriteTime;
  if (!::SetFileInformationByHandle(temp.get(), FileBasicInfo, &times, sizeof times)) {
    return fail(::GetLastError());
  }
  if (!temp.Publish(target, code)) return fail(code);
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = (info.FileAttributes & kKept) | FILE_ATTRIBUTE_ARCHIVE;
  ::SetFileInformationByHandle(temp.get(), FileBasicInfo, &basic, sizeof basic);
  return true;
}

bool Win32Platform::EntryExists(const std::string& path) {
  // Windows tells a link's own attributes; under Wine a dangling link
  // looks absent to every call that creates nothing.
  return ::GetFileAttributesW(SystemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::uint32_t Win32Platform::ProbeDirectories(const std::string& dir) {
  // CreateDirectories creates from the innermost existing directory on:
  // the first element that exists and is no directory makes it fail.
  for (const std::string& step : DirectoryChain(dir)) {
    const DWORD attributes = ::GetFileAttributesW(SystemPath(step).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_ALREADY_EXISTS;
  }
  return 0;
}

bool Win32Platform::RemoveTemporary(const std::string& path) {
  const std::wstring wide = SystemPath(path);
  std::string name;
  if (!NarrowExactly(wide.c_str() + NameStart(wide), name) || !IsOwnTemporaryName(name)) {
    t_last_error = kErrorNotOwnTemporary;
    return false;
  }
  // The entry itself, never what a link leads to; a live copy holds its
  // temporary without delete sharing, so this open fails for it.
  UniqueHandle handle(::CreateFileW(
      wide.c_str(), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) {
    const DWORD code = ::GetLastError();
    // Wine refuses delete access to a read-only file outright.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    t_last_error = code == ERROR_SHARING_VIOLATION ? kErrorTemporaryInUse
                   : code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                           (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0
                       ? kErrorNotOwnTemporary
                       : code;
    return false;
  }
  FILE_BASIC_INFO info;
  if (!::GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &info, sizeof info)) {
    KeepLastError();
    return false;
  }
  // The program's temporaries are plain files, never read-only: its copies
  // take the source's attributes only once published.
  constexpr DWORD kNotOurs =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY;
  if ((info.FileAttributes & kNotOurs) != 0 || ::GetFileType(handle.get()) != FILE_TYPE_DISK) {
    t_last_error = kErrorNotOwnTemporary;
    return false;
  }
  // Wine opens what a Unix link leads to and shows no link at all, to the
  // file or to a folder on the way: the path the handle really has then
  // differs from the one asked for.
  if (!win32::IsReachedAs(handle.get(), wide)) {
    t_last_error = kErrorNotOwnTemporary;
    return false;
  }
  if (!MarkForDeletion(handle.get())) {
    KeepLastError();
    return false;
  }
  return true;
}

bool Win32Platform::IsAbsent(std::uint32_t code) const {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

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

std::unique_ptr<InputFile> Win32Platform::OpenRead(const std::string& path, ShareMode share) {
  const DWORD share_mode =
      share == ShareMode::kReadWrite ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  std::wstring system_path = SystemPath(path);
  UniqueHandle handle(::CreateFileW(system_path.c_str(), GENERIC_READ, share_mode, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) {
    KeepLastError();
    return nullptr;
  }
  // A pipe, a console or a serial port may block a read for ever.
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) {
    t_last_error = kErrorNotRegularFile;
    return nullptr;
  }
  return std::make_unique<Win32InputFile>(std::move(handle), std::move(system_path));
}

bool Win32Platform::Facts(const std::string& path, FileFacts& facts) {
  facts = FileFacts{};
  UniqueHandle handle = OpenForAttributes(path);
  if (!handle) {
    KeepLastError();
    return false;
  }
  return FactsOfHandle(handle.get(), facts);
}

std::int64_t Win32Platform::ClockNow() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return Nanoseconds(now);
}

bool Win32Platform::WriteComplete(const std::string& path, const std::string& content,
                                  const std::function<void()>& give_way) {
  std::uint32_t code = 0;
  if (WriteFileComplete(path, content, code, give_way)) return true;
  t_last_error = code;
  return false;
}

std::string Win32Platform::ErrorText(std::uint32_t code) {
  char buffer[256];
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, buffer, sizeof buffer, nullptr);
  return std::string(buffer, std::min<std::size_t>(length, sizeof buffer));
}

std::string Win32Platform::FromUtf16(const char16_t* units, std::size_t count) {
  // WideCharToMultiByte counts in ints; convert in slices that never split
  // a surrogate pair. Explicit lengths keep zero characters in the text, and
  // a null default character means the code page's own.
  constexpr std::size_t kSlice = std::size_t{1} << 24;
  const auto* wide = reinterpret_cast<const wchar_t*>(units);
  std::string out;
  while (count > 0) {
    std::size_t take = std::min(count, kSlice);
    if (take < count && take > 1 && IS_HIGH_SURROGATE(wide[take - 1])) --take;
    const int in = static_cast<int>(take);
    const int need = ::WideCharToMultiByte(CP_ACP, 0, wide, in, nullptr, 0, nullptr, nullptr);
    if (need > 0) {
      const std::size_t at = out.size();
      out.resize(at + static_cast<std::size_t>(need));
      const int made =
          ::WideCharToMultiByte(CP_ACP, 0, wide, in, out.data() + at, need, nullptr, nullptr);
      out.resize(at + static_cast<std::size_t>(std::max(made, 0)));
    }
    wide += take;
    count -= take;
  }
  return out;
}

void Win32Platform::SeedRandom(std::uint32_t seed) { random_.seed(seed); }

int Win32Platform::RandomDigit() { return std::uniform_int_distribution<int>(0, 9)(random_); }

Platform& SystemPlatform() {
  static Win32Platform platform;
  return platform;
}

}  // namespace veltrane
