// The copy that never overwrites, on Win32: written to a temporary of its
// own and published under the target's name only where nothing stands.

#include <functional>
#include <memory>
#include <string>

#include "platform/win32/handles.h"
#include "platform/win32/input_file.h"
#include "platform/win32/support.h"
#include "platform/win32/temporary.h"
#include "platform/win32/win32_platform.h"

namespace veltrane {
namespace {

using win32::IsDirectory;
using win32::NameStart;
using win32::t_last_error;
using win32::UniqueHandle;

bool WriteAll(HANDLE handle, const char* data, DWORD size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(handle, data, size, &written, nullptr)) return false;
    data += written;
    size -= written;
  }
  return true;
}

// What the copy checks held still, asked of the open file: its size and
// times (its identity is the handle's own). False with the code set.
bool StillFacts(HANDLE handle, FILE_BASIC_INFO& basic, FileFacts& facts) {
  FILE_STANDARD_INFO standard;
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
    t_last_error = ::GetLastError();
    return false;
  }
  facts = FileFacts{};
  facts.known = true;
  facts.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  facts.write_time = win32::Nanoseconds(basic.LastWriteTime.QuadPart);
  facts.change_time = win32::Nanoseconds(basic.ChangeTime.QuadPart);
  return true;
}

}  // namespace

bool Win32Platform::CopyExamined(const std::string& from, const std::string& to,
                                 const std::function<void()>& give_way, const CopySource& source) {
  const std::wstring source_path = SystemPath(from);
  const std::wstring target = SystemPath(to);
  auto fail = [](DWORD code) {
    t_last_error = code == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : code;
    return false;
  };
  if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return fail(ERROR_FILE_EXISTS);
  }
  // The file examined, held open since with the examination's share mode;
  // or, where none was held, what the name leads to now, opened as the
  // examination opens: denying writers, and sharing them only with a
  // program that holds the file open for writing (a UTF-16 log), which
  // would make the file unreadable otherwise. Either way no writer can
  // begin while the copy reads, except beside one already there; the
  // facts compared after the copy catch that one.
  UniqueHandle opened;
  HANDLE in = nullptr;
  if (auto* examined = dynamic_cast<win32::Win32InputFile*>(source.file)) {
    in = examined->handle();
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(in, start, nullptr, FILE_BEGIN)) return fail(::GetLastError());
  } else {
    for (const DWORD share : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
      opened.reset(::CreateFileW(source_path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
      if (opened || ::GetLastError() != ERROR_SHARING_VIOLATION) break;
    }
    if (!opened) {
      const DWORD code = ::GetLastError();
      return fail(code == ERROR_ACCESS_DENIED && IsDirectory(source_path) ? kErrorSourceIsDirectory
                                                                          : code);
    }
    in = opened.get();
    if (::GetFileType(in) != FILE_TYPE_DISK) return fail(kErrorNotRegularFile);
    // Its identity too, only here: the examination's own handle is the file.
    FileFacts now;
    if (source.examined.known) {
      if (!win32::FactsOfHandle(in, now)) return false;
      if (!SameFacts(source.examined, now)) return fail(kErrorSourceChanged);
    }
  }
  FILE_BASIC_INFO info;
  FileFacts before;
  if (!StillFacts(in, info, before)) return false;
  if (!SameFacts(source.examined, before)) return fail(kErrorSourceChanged);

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
    if (!::ReadFile(in, buffer.get(), kChunk, &got, nullptr)) return fail(::GetLastError());
    if (got == 0) break;
    if (!WriteAll(temp.get(), buffer.get(), got)) return fail(::GetLastError());
  }
  // A file written while it was copied gives a copy of neither version:
  // only one that held still is published.
  FILE_BASIC_INFO info_after;
  FileFacts after;
  if (!StillFacts(in, info_after, after)) return false;
  if (!SameFacts(before, after)) return fail(kErrorSourceChanged);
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

}  // namespace veltrane
