#pragma once
// veltrane-collect.exe run as its own process, as a user would, and the
// fixture of the tests that read its report.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/start_process.h"
#include "tests/win32/win32_test_support.h"

namespace veltrane::testing {

// The console host's path as this program sees it: the build hands over a
// Linux path when it cross-builds, which Wine shows on drive Z:.
inline std::string CollectExe() {
  std::string path = VELTRANE_COLLECT_EXE;
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// `arg` quoted for the C runtime's command-line parser, which reads a "\"
// before a quote as an escaped quote: a path ending in "\" needs it doubled.
inline std::string Quote(const std::string& arg) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

struct ExeResult {
  DWORD exit_code = 0xFFFFFFFF;
  std::vector<std::string> out;
  std::string out_bytes;
  std::string err;
};

// Runs the console host with `args` (already quoted), its output sent to
// files: reading a Wine program's output through a pipe can stall while
// the wineserver keeps inherited pipe ends open.
inline ExeResult RunCollect(const std::string& args, const std::string& scratch) {
  ExeResult result;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const std::string out_path = scratch + "stdout.txt";
  const std::string err_path = scratch + "stderr.txt";
  HANDLE out = ::CreateFileA(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = ::CreateFileA(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE in = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(out, INVALID_HANDLE_VALUE);
  EXPECT_NE(err, INVALID_HANDLE_VALUE);
  EXPECT_NE(in, INVALID_HANDLE_VALUE);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const std::string command = "\"" + CollectExe() + "\" " + args;
  const BOOL started = StartProcess(nullptr, command, TRUE, nullptr, startup, process);
  const DWORD start_error = ::GetLastError();
  ::CloseHandle(out);
  ::CloseHandle(err);
  ::CloseHandle(in);
  EXPECT_TRUE(started) << command << " error " << start_error;
  if (!started) return result;

  EXPECT_EQ(::WaitForSingleObject(process.hProcess, static_cast<DWORD>(testing::ScaledMs(60000))),
            WAIT_OBJECT_0)
      << command;
  ::GetExitCodeProcess(process.hProcess, &result.exit_code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  result.out_bytes = ReadBytes(out_path);
  result.out = SplitLines(result.out_bytes);
  result.err = ReadBytes(err_path);
  return result;
}

class Win32CollectExeTest : public testing::TempDirTest {};

// --- the report, the dry run and the summary ---------------------------------

// A JSON string as the report writes it, or null for an absent field; the
// tests' names need no escapes beyond quotes and backslashes.
inline std::string JsonField(const std::string& utf8) {
  if (utf8.empty()) return "null";
  std::string quoted = "\"";
  for (const char c : utf8) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

inline std::string JsonRecord(const std::string& source, const std::string& mirror,
                              const std::string& outcome, const std::string& reason = "") {
  return "{\"source\":" + JsonField(source) + ",\"mirror\":" + JsonField(mirror) +
         ",\"outcome\":\"" + outcome + "\",\"reason\":" + JsonField(reason) + "}";
}

// A report record with paths relative to a case's directory ("\"-separated);
// empty for an absent field.
struct Rec {
  std::string source;
  std::string mirror;
  std::string outcome;
};

class Win32CollectReportTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    MakeDir("scratch");
    scratch = root + "scratch\\";
  }

  ExeResult Run(const std::string& args) { return RunCollect(args, scratch); }

  // The tree every case starts from, in root + `dir`, maybe collected once
  // and then changed; gives the source's path.
  std::string PrepareCase(const std::string& dir, bool earlier_run,
                          const std::vector<std::pair<std::string, std::string>>& changes) {
    MakeDir(dir);
    MakeDir(dir + "src");
    MakeDir(dir + "src\\d");
    WriteBytes(root + dir + "src\\a.c", "Tag_SC a");
    WriteBytes(root + dir + "src\\d\\b.h", "Tag_SC b");
    WriteBytes(root + dir + "src\\e.c", "plain e");
    const std::string src = root + dir + "src";
    if (earlier_run) {
      EXPECT_EQ(Run(Quote(src)).exit_code, 0u);
    }
    for (const auto& [rel, bytes] : changes) Change(root + dir + rel, bytes);
    return src;
  }

  // Writes `path`; a file that exists keeps its last write time, so that
  // only its bytes tell the change.
  void Change(const std::string& path, const std::string& bytes) {
    FILETIME written{};
    const bool existed = IsFile(path);
    if (existed) {
      ASSERT_TRUE(GetWriteTime(path, written)) << path;
    }
    WriteBytes(path, bytes);
    if (!existed) return;
    HANDLE file = ::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    EXPECT_TRUE(::SetFileTime(file, nullptr, nullptr, &written));
    ::CloseHandle(file);
  }

  static bool GetWriteTime(const std::string& path, FILETIME& time) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    time = data.ftLastWriteTime;
    return true;
  }

  // Every entry below `dir` (with trailing "\"), with what a write, a
  // rename or a new entry would change.
  std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> entries;
    WIN32_FIND_DATAA data;
    HANDLE find = ::FindFirstFileA((dir + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return entries;
    do {
      const std::string name = data.cFileName;
      if (name == "..") continue;
      entries.push_back(dir + name + " attributes " + std::to_string(data.dwFileAttributes) +
                        " size " + std::to_string(data.nFileSizeLow) + " written " +
                        std::to_string(data.ftLastWriteTime.dwHighDateTime) + ":" +
                        std::to_string(data.ftLastWriteTime.dwLowDateTime) + " created " +
                        std::to_string(data.ftCreationTime.dwHighDateTime) + ":" +
                        std::to_string(data.ftCreationTime.dwLowDateTime));
      if (name != "." && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        const std::vector<std::string> below = Listing(dir + name + "\\");
        entries.insert(entries.end(), below.begin(), below.end());
      }
    } while (::FindNextFileA(find, &data));
    ::FindClose(find);
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  // A .jsonl report's lines; each must end in a bare line feed.
  std::vector<std::string> ReportLines(const std::string& path) {
    const std::string bytes = ReadBytes(path);
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    EXPECT_TRUE(bytes.empty() || bytes.back() == '\n') << bytes;
    return SplitLines(bytes);
  }

  std::vector<std::string> Expected(const std::string& dir, const std::vector<Rec>& records) {
    std::vector<std::string> lines;
    for (const Rec& r : records) {
      lines.push_back(JsonRecord(r.source.empty() ? "" : root + dir + r.source,
                                 r.mirror.empty() ? "" : root + dir + r.mirror, r.outcome));
    }
    return lines;
  }

  std::string scratch;
};

}  // namespace veltrane::testing
