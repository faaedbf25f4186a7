// Directory listings on Win32: through the directory's own handle, with
// every plain file's facts, and the search functions where that way is shut.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win32/handles.h"
#include "platform/win32/support.h"
#include "platform/win32/text.h"
#include "platform/win32/volume.h"
#include "platform/win32/win32_platform.h"

namespace veltrane {
namespace {

using win32::IsDirectory;
using win32::IsWideSeparator;
using win32::KeepLastError;
using win32::Nanoseconds;
using win32::NarrowExactly;
using win32::t_last_error;
using win32::UniqueFind;
using win32::UniqueHandle;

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

}  // namespace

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

}  // namespace veltrane
