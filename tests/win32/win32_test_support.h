#pragma once
// Real files for the Win32 tests: a unique temporary directory per test,
// byte-exact file helpers and the system's own error texts.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/sdk.h"
#include "tests/support/wait_scale.h"

namespace veltrane::testing {

// The system's message text for `code`, cut the way the log shows it:
// trailing characters of code 32 or below and trailing full stops removed.
// Asked of the system, because Wine's texts are not Windows'.
inline std::string TrimmedSystemText(DWORD code) {
  char buffer[256];
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

// What a settings file holds, read by the system's own profile call.
inline std::string SystemRead(const std::string& ini, const char* section, const char* key) {
  char buffer[4096];
  const DWORD length =
      GetPrivateProfileStringA(section, key, "<absent>", buffer, sizeof buffer, ini.c_str());
  return std::string(buffer, length);
}

// `ansi` in UTF-16, by the ANSI code page.
inline std::wstring Wide(const std::string& ansi) {
  const int in = static_cast<int>(ansi.size());
  const int need = ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), in, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(need > 0 ? need : 0), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), in, out.data(), need);
  return out;
}

// A full path `ansi` (single separators, no "." or "..") in the form that
// reaches any name at any length: "aux.c" as a file, past 260 characters.
inline std::wstring Verbatim(const std::string& ansi) { return L"\\\\?\\" + Wide(ansi); }

inline void WriteBytesW(const std::wstring& path, const std::string& bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "error " << ::GetLastError();
  DWORD written = 0;
  const BOOL ok =
      ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  ASSERT_TRUE(ok && written == bytes.size());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path << " error " << ::GetLastError();
  DWORD written = 0;
  const BOOL ok =
      ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  ASSERT_TRUE(ok && written == bytes.size()) << path;
}

// The whole content of `path`, or "<missing>" when it cannot be opened.
inline std::string ReadBytesW(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  ::CloseHandle(file);
  return bytes;
}

inline std::string ReadBytes(const std::string& path) { return ReadBytesW(Wide(path)); }

inline bool IsFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

inline bool IsDir(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Removes `dir` (a "\\?\" path without trailing separator) and everything
// in it, clearing the read-only, hidden and system attributes that would
// stop the deletion. Wide and verbatim, so that the names the tests make
// (device names, names outside the code page, long paths) go too.
inline void RemoveTreeW(const std::wstring& dir) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((dir + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = dir + L"\\" + name;
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      // A link to a directory goes by itself, never with what it leads to.
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTreeW(path);
      } else if (!::DeleteFileW(path.c_str())) {
        ::RemoveDirectoryW(path.c_str());
      }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  ::SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::RemoveDirectoryW(dir.c_str());
}

inline void RemoveTree(const std::string& dir) { RemoveTreeW(Verbatim(dir)); }

// A fresh directory under the system's temporary directory for each test,
// removed with its content afterwards. `root` ends in "\".
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathA(sizeof temp, temp);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, sizeof temp);
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
      const std::string candidate =
          std::string(temp, length) + "veltrane-" + std::to_string(::GetCurrentProcessId()) + "-" +
          std::to_string(::GetTickCount()) + "-" + std::to_string(counter++);
      if (::CreateDirectoryA(candidate.c_str(), nullptr)) root_ = candidate;
    }
    ASSERT_FALSE(root_.empty()) << "no temporary directory";
    root = root_ + "\\";
  }

  void TearDown() override {
    if (!root_.empty()) RemoveTree(root_);
  }

  // Makes `rel` (relative to root, "\"-separated) as a directory.
  void MakeDir(const std::string& rel) {
    ASSERT_TRUE(::CreateDirectoryA((root + rel).c_str(), nullptr)) << rel;
  }

  std::string root;

 private:
  std::string root_;
};

// Splits `bytes` at "\n", dropping a "\r" before it; a last line without a
// break is kept.
inline std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// What CP_ACP makes of `units` by the system's own conversion.
inline std::string SystemAnsi(const std::u16string& units) {
  const auto* wide = reinterpret_cast<const wchar_t*>(units.data());
  const int in = static_cast<int>(units.size());
  const int need = ::WideCharToMultiByte(CP_ACP, 0, wide, in, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(need), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide, in, out.data(), need, nullptr, nullptr);
  return out;
}

// Whether the ANSI code page holds every character of `units`, asked of the
// system with no best-fit look-alike allowed; `ansi` gets the bytes.
inline bool ExactAnsi(const std::u16string& units, std::string& ansi) {
  const auto* wide = reinterpret_cast<const wchar_t*>(units.data());
  const int in = static_cast<int>(units.size());
  BOOL lossy = FALSE;
  const int need =
      ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, in, nullptr, 0, nullptr, &lossy);
  ansi.assign(static_cast<std::size_t>(need > 0 ? need : 0), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, in, ansi.data(), need, nullptr, &lossy);
  return !lossy && (need > 0 || units.empty());
}

// `ansi` in UTF-8, by the ANSI code page: how the report writes it.
inline std::string Utf8OfAnsi(const std::string& ansi) {
  const std::wstring wide = Wide(ansi);
  const int in = static_cast<int>(wide.size());
  const int need = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(need > 0 ? need : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, out.data(), need, nullptr, nullptr);
  return out;
}

// Fails the test program at once when a guarded call does not come back: a
// read from a device opened by mistake blocks for ever, and the test must
// say so rather than hang the run.
class Watchdog {
 public:
  explicit Watchdog(DWORD limit_ms) : limit_ms_(static_cast<DWORD>(ScaledMs(limit_ms))) {
    done_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = ::CreateThread(nullptr, 0, &Watch, this, 0, nullptr);
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    ::SetEvent(done_);
    ::WaitForSingleObject(thread_, INFINITE);
    ::CloseHandle(thread_);
    ::CloseHandle(done_);
  }

  // Names what runs now, for the message.
  void At(const std::string& step) {
    std::lock_guard<std::mutex> lock(mutex_);
    step_ = step;
  }

 private:
  static DWORD CALLBACK Watch(void* self) {
    auto* dog = static_cast<Watchdog*>(self);
    if (::WaitForSingleObject(dog->done_, dog->limit_ms_) == WAIT_TIMEOUT) {
      std::lock_guard<std::mutex> lock(dog->mutex_);
      std::fprintf(stderr, "FAILED: blocked for %lu ms in: %s\n",
                   static_cast<unsigned long>(dog->limit_ms_), dog->step_.c_str());
      std::fflush(stderr);
      ::TerminateProcess(::GetCurrentProcess(), 3);
    }
    return 0;
  }

  DWORD limit_ms_;
  HANDLE done_ = nullptr;
  HANDLE thread_ = nullptr;
  std::mutex mutex_;
  std::string step_ = "start";
};

}  // namespace veltrane::testing
