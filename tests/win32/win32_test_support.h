#pragma once
// Real files for the Win32 tests: a unique temporary directory per test,
// byte-exact file helpers and the system's own error texts.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/win32_sdk.h"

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
inline std::string ReadBytes(const std::string& path) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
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

inline bool IsFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

inline bool IsDir(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Removes `dir` (no trailing separator) and everything in it, clearing the
// read-only, hidden and system attributes that would stop the deletion.
inline void RemoveTree(const std::string& dir) {
  WIN32_FIND_DATAA data;
  HANDLE find = ::FindFirstFileA((dir + "\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = data.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = dir + "\\" + name;
      ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        ::DeleteFileA(path.c_str());
      }
    } while (::FindNextFileA(find, &data));
    ::FindClose(find);
  }
  ::SetFileAttributesA(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::RemoveDirectoryA(dir.c_str());
}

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

}  // namespace veltrane::testing
