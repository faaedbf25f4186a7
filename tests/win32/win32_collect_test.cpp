// Collection runs on real files through the Win32 layer, in-process and
// through the console host veltrane-collect.exe.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/collector.h"
#include "platform/temporary_name.h"
#include "platform/win32/win32_platform.h"
#include "tests/support/recording_host.h"
#include "tests/support/start_process.h"
#include "tests/support/whole_text.h"
#include "tests/win32/win32_test_support.h"

namespace veltrane {
namespace {

using ::testing::ElementsAre;
using testing::ExactAnsi;
using ::testing::HasSubstr;
using testing::IsDir;
using testing::IsFile;
using testing::ReadBytes;
using testing::ReadBytesW;
using testing::SplitLines;
using testing::StartProcess;
using testing::SystemAnsi;
using testing::TrimmedSystemText;
using ::testing::UnorderedElementsAreArray;
using testing::Utf8OfAnsi;
using testing::Verbatim;
using testing::WriteBytes;
using testing::WriteBytesW;

using testing::RecordingHost;

std::string Utf16File(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// Keeps a file open for writing, letting others read and write, as an
// editor or a build tool would.
class HeldForWriting {
 public:
  explicit HeldForWriting(const std::string& path)
      : handle_(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  HeldForWriting(const HeldForWriting&) = delete;
  HeldForWriting& operator=(const HeldForWriting&) = delete;
  ~HeldForWriting() {
    if (held()) ::CloseHandle(handle_);
  }
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

class Win32CollectTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    MakeDir("src");
    src = root + "src\\";
    mirror = root + "labz\\";
    host.source = root + "src";
  }

  // The two log lines of a refused copy of `rel` (relative to the source).
  std::vector<std::string> RefusedCopy(const std::string& rel) {
    return {"Error in copy: " + TrimmedSystemText(ERROR_FILE_EXISTS),
            src + rel + "  to  " + mirror + rel};
  }

  std::vector<std::string> ClosingLines() {
    return {"Found files have been saved to " + mirror, "...........Done"};
  }

  // The names in `dir` as the system lists them.
  std::vector<std::string> ListNames(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = ::FindFirstFileA((dir + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      names.push_back(data.cFileName);
    } while (::FindNextFileA(find, &data));
    ::FindClose(find);
    return names;
  }

  Win32Platform platform;
  RecordingHost host;
  Collector collector{platform, host};
  std::string src;
  std::string mirror;
};

TEST_F(Win32CollectTest, SecondRunRefusesEveryCopyWithTheSystemText) {
  MakeDir("src\\sub");
  MakeDir("src\\Build");
  WriteBytes(src + "a.txt", "one\r\nTag_SC here\r\n");
  WriteBytes(src + "sub\\b.h", "#define Tag_SC 1\n");
  WriteBytes(src + "c.txt", "no marker\n");
  WriteBytes(src + "Build\\d.txt", "Tag_SC\n");
  WriteBytes(src + "e.md", "Tag_SC\n");

  ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted);
  EXPECT_EQ(host.source, src);
  EXPECT_EQ(collector.Settings().MirrorRoot, mirror);
  EXPECT_EQ(host.log, ClosingLines());
  EXPECT_EQ(ReadBytes(mirror + "a.txt"), "one\r\nTag_SC here\r\n");
  EXPECT_EQ(ReadBytes(mirror + "sub\\b.h"), "#define Tag_SC 1\n");
  EXPECT_FALSE(IsFile(mirror + "c.txt"));
  EXPECT_FALSE(IsFile(mirror + "e.md"));
  EXPECT_FALSE(IsDir(mirror + "Build"));

  // The sources change; the copies must not.
  WriteBytes(src + "a.txt", "changed Tag_SC");
  WriteBytes(src + "sub\\b.h", "changed Tag_SC");
  host.log.clear();
  ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted);

  ASSERT_EQ(host.log.size(), 6u) << ::testing::PrintToString(host.log);
  std::vector<std::vector<std::string>> pairs = {{host.log[0], host.log[1]},
                                                 {host.log[2], host.log[3]}};
  EXPECT_THAT(pairs,
              ::testing::UnorderedElementsAre(RefusedCopy("a.txt"), RefusedCopy("sub\\b.h")));
  EXPECT_EQ(std::vector<std::string>(host.log.begin() + 4, host.log.end()), ClosingLines());
  EXPECT_EQ(ReadBytes(mirror + "a.txt"), "one\r\nTag_SC here\r\n");
  EXPECT_EQ(ReadBytes(mirror + "sub\\b.h"), "#define Tag_SC 1\n");
}

TEST_F(Win32CollectTest, AnsiFileHeldForWritingEndsTheRun) {
  WriteBytes(src + "busy.txt", "Tag_SC\n");
  HeldForWriting writer(src + "busy.txt");
  ASSERT_TRUE(writer.held());

  try {
    collector.Button2Click();
    FAIL() << "the run went on past a file it cannot read";
  } catch (const FileError& error) {
    EXPECT_THAT(error.what(), HasSubstr(src + "busy.txt"));
    EXPECT_THAT(error.what(), HasSubstr(TrimmedSystemText(ERROR_SHARING_VIOLATION)));
  }
  EXPECT_TRUE(host.go_enabled);
  EXPECT_FALSE(IsFile(mirror + "busy.txt"));
}

TEST_F(Win32CollectTest, Utf16FileHeldForWritingIsReadAndCopied) {
  const std::string bytes = Utf16File(u"first\r\nx Tag_SC y\r\n");
  WriteBytes(src + "wide.txt", bytes);
  HeldForWriting writer(src + "wide.txt");
  ASSERT_TRUE(writer.held());

  ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted);
  EXPECT_EQ(host.log, ClosingLines());
  EXPECT_EQ(ReadBytes(mirror + "wide.txt"), bytes);
}

TEST_F(Win32CollectTest, Utf16TextGoesThroughTheAnsiCodePage) {
  // U+4E2D has no place in a single-byte code page; whatever the system
  // makes of it (its default character, or a best fit) is what the search
  // sees.
  const std::u16string text = u"\u4E2D\u00E9 Tag_SC\r\nnext";
  WriteBytes(src + "han.txt", Utf16File(text));

  testing::WholeTextLoader loader(platform);
  loader.LoadFileText(src + "han.txt");
  EXPECT_THAT(loader.Lines().Entries(), ElementsAre(SystemAnsi(text)));

  const std::string marker = SystemAnsi(u"\u4E2D");
  ASSERT_FALSE(marker.empty());
  host.tag = marker;
  ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted);
  EXPECT_TRUE(IsFile(mirror + "han.txt"));
}

TEST_F(Win32CollectTest, HiddenAndSystemEntriesAreWalked) {
  constexpr DWORD kHiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  MakeDir("src\\secret");
  WriteBytes(src + "secret\\inner.c", "Tag_SC");
  WriteBytes(src + "hidden.h", "Tag_SC");
  WriteBytes(src + "system.inf", "Tag_SC");
  ASSERT_TRUE(::SetFileAttributesA((src + "secret\\inner.c").c_str(), kHiddenSystem));
  ASSERT_TRUE(::SetFileAttributesA((src + "secret").c_str(), kHiddenSystem));
  ASSERT_TRUE(::SetFileAttributesA((src + "hidden.h").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(::SetFileAttributesA((src + "system.inf").c_str(), FILE_ATTRIBUTE_SYSTEM));
  // The attributes must really be on the files, or this test shows nothing.
  ASSERT_EQ(::GetFileAttributesA((src + "secret").c_str()) & kHiddenSystem, kHiddenSystem);
  ASSERT_EQ(::GetFileAttributesA((src + "secret\\inner.c").c_str()) & kHiddenSystem, kHiddenSystem);

  ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted);
  EXPECT_EQ(host.log, ClosingLines());
  EXPECT_EQ(ReadBytes(mirror + "secret\\inner.c"), "Tag_SC");
  EXPECT_EQ(ReadBytes(mirror + "hidden.h"), "Tag_SC");
  EXPECT_EQ(ReadBytes(mirror + "system.inf"), "Tag_SC");
}

// Through the ANSI functions these names open devices: "aux.c" a serial
// port whose read never returns, the others fail and end the run.
TEST_F(Win32CollectTest, DeviceNamedFilesAreCopiedLikeAnyOther) {
  const std::vector<std::string> names = {"aux.c", "com1.c",      "CON.c",  "conin$.c",
                                          "prn.h", "CONOUT$.txt", "lpt1.c", "nul.txt"};
  ASSERT_TRUE(::CreateDirectoryW(Verbatim(src + "com9").c_str(), nullptr));
  for (const std::string& name : names) {
    WriteBytesW(Verbatim(src + name), "Tag_SC in " + name);
    WriteBytesW(Verbatim(src + "com9\\" + name), "Tag_SC below " + name);
  }

  testing::Watchdog dog(60000);
  dog.At("collection run over device names");
  ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted);
  EXPECT_EQ(host.log, ClosingLines());
  for (const std::string& name : names) {
    EXPECT_EQ(ReadBytesW(Verbatim(mirror + name)), "Tag_SC in " + name);
    EXPECT_EQ(ReadBytesW(Verbatim(mirror + "com9\\" + name)), "Tag_SC below " + name);
  }
}

// A name the ANSI code page cannot hold has no ANSI path that leads to it:
// the walk names it and goes past, and never follows its look-alike (the
// fullwidth "．．＼．．" would be "..\.." and lead out of the tree).
TEST_F(Win32CollectTest, NamesOutsideTheCodePageArePassedOver) {
  // Which names the code page holds is asked of the system: under 1252 none
  // of these, under 936 all but the Thai letter; 工程籠 then ends in BB 5C.
  struct Made {
    std::u16string name;
    bool dir;  // holding inner.c
  } const made[] = {
      {u"\u4E2D\u6587.c", false},
      {u"\uFF0E\uFF0E\uFF3C\uFF0E\uFF0E", true},  // best fit: "..\.."
      {u"\u5DE5\u7A0B\u7C60.c", false},
      {u"\u0E01.c", false},
  };
  const std::wstring wsrc = Verbatim(src);
  for (const Made& m : made) {
    const std::wstring wide(m.name.begin(), m.name.end());
    if (m.dir) {
      ASSERT_TRUE(::CreateDirectoryW((wsrc + wide).c_str(), nullptr));
      WriteBytesW(wsrc + wide + L"\\inner.c", "Tag_SC");
    } else {
      WriteBytesW(wsrc + wide, "Tag_SC");
    }
  }
  WriteBytesW(wsrc + L"\u0E01.md", "Tag_SC");  // of no interest: not named
  WriteBytes(src + "plain.c", "Tag_SC");
  WriteBytes(root + "outside.c", "Tag_SC");

  ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted);
  const std::string reason = TrimmedSystemText(ERROR_NO_UNICODE_TRANSLATION);
  std::vector<std::string> passed_over;
  std::vector<std::string> in_mirror = {".", "..", "plain.c"};
  for (const Made& m : made) {
    std::string ansi;
    if (ExactAnsi(m.name, ansi)) {
      in_mirror.push_back(ansi);
      EXPECT_EQ(ReadBytes(mirror + ansi + (m.dir ? "\\inner.c" : "")), "Tag_SC") << ansi;
      continue;
    }
    // Listed, each character the code page lacks is a "?".
    std::string shown;
    for (const char16_t unit : m.name) {
      std::string bytes;
      shown += ExactAnsi(std::u16string(1, unit), bytes) ? bytes : "?";
    }
    passed_over.push_back("Passed over \"" + src + shown + "\": " + reason);
  }
  EXPECT_GE(passed_over.size(), 1u);
  ASSERT_EQ(host.log.size(), passed_over.size() + 2) << ::testing::PrintToString(host.log);
  EXPECT_THAT(std::vector<std::string>(host.log.begin(), host.log.end() - 2),
              UnorderedElementsAreArray(passed_over));
  EXPECT_EQ(std::vector<std::string>(host.log.end() - 2, host.log.end()), ClosingLines());
  EXPECT_EQ(ReadBytes(mirror + "plain.c"), "Tag_SC");
  EXPECT_THAT(ListNames(mirror), UnorderedElementsAreArray(in_mirror));
  EXPECT_FALSE(IsFile(root + "labz\\outside.c"));
}

TEST_F(Win32CollectTest, FilesPastTwoHundredAndSixtyCharactersAreCopied) {
  const std::string name = "deep.c";
  std::string rel;
  for (char c = 'a'; (mirror + rel + name).size() < 300; ++c) {
    rel += std::string(40, c) + "\\";
    ASSERT_TRUE(::CreateDirectoryW(Verbatim(src + rel).c_str(), nullptr)) << ::GetLastError();
  }
  WriteBytesW(Verbatim(src + rel + name), "Tag_SC deep");
  ASSERT_GE((mirror + rel + name).size(), 300u);

  ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted);
  EXPECT_EQ(host.log, ClosingLines());
  EXPECT_EQ(ReadBytesW(Verbatim(mirror + rel + name)), "Tag_SC deep");
}

// An interrupted run leaves its temporary in the mirror; the next completed
// run removes it and says so, wherever it is, and leaves look-alikes alone.
TEST_F(Win32CollectTest, InterruptedCopiesAreSweptAwayAndNamed) {
  MakeDir("labz");
  MakeDir("labz\\sub");
  const std::string first = TemporaryName(1);
  const std::string second = TemporaryName(2);
  WriteBytes(mirror + first, "half a copy");
  WriteBytes(mirror + "sub\\" + second, "half a copy");
  WriteBytes(mirror + "sub\\~vtn-99-1.partial", "the user's");
  WriteBytes(mirror + "sub\\~VTN-X.PARTIAL", "the user's");
  WriteBytes(src + "a.c", "Tag_SC");

  ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted);
  std::vector<std::string> expected = {"Removed an interrupted copy: " + mirror + first,
                                       "Removed an interrupted copy: " + mirror + "sub\\" + second};
  for (const std::string& line : ClosingLines()) expected.push_back(line);
  EXPECT_EQ(host.log, expected);
  EXPECT_THAT(ListNames(mirror), ::testing::UnorderedElementsAre(".", "..", "a.c", "sub"));
  EXPECT_THAT(ListNames(mirror + "sub\\"),
              ::testing::UnorderedElementsAre(".", "..", "~vtn-99-1.partial", "~VTN-X.PARTIAL"));
}

// A source typed with trailing blanks or dots reaches the folder the ANSI
// calls reach, as the system trims them from the last element.
TEST_F(Win32CollectTest, TrailingBlanksAndDotsOfATypedSourceAreTrimmedAsTheSystemDoes) {
  WriteBytes(src + "a.c", "Tag_SC");
  const std::string typed = src.substr(0, src.size() - 1);
  for (const std::string& tail : {std::string("   "), std::string("."), std::string(" . ")}) {
    host.source = typed + tail;
    host.log.clear();
    ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted) << "[" << tail << "]";
    EXPECT_EQ(host.source, src);
  }
  EXPECT_EQ(ReadBytes(mirror + "a.c"), "Tag_SC");
}

// --- veltrane-collect.exe, run as its own process ---------------------------

// The console host's path as this program sees it: the build hands over a
// Linux path when it cross-builds, which Wine shows on drive Z:.
std::string CollectExe() {
  std::string path = VELTRANE_COLLECT_EXE;
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// `arg` quoted for the C runtime's command-line parser, which reads a "\"
// before a quote as an escaped quote: a path ending in "\" needs it doubled.
std::string Quote(const std::string& arg) {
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
ExeResult RunCollect(const std::string& args, const std::string& scratch) {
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

TEST_F(Win32CollectExeTest, CollectsThenRefusesEveryEarlierCopy) {
  MakeDir("scratch");
  MakeDir("proj");
  MakeDir("proj\\src");
  MakeDir("proj\\src\\lib");
  MakeDir("proj\\src\\build");
  const std::string src = root + "proj\\src\\";
  const std::string mirror = root + "proj\\labz\\";
  WriteBytes(src + "main.c", "int main() {} /* Tag_SC */\n");
  WriteBytes(src + "lib\\util.h", "// MARK\n// Tag_SC\n");
  WriteBytes(src + "lib\\plain.h", "nothing\n");
  WriteBytes(src + "notes.md", "Tag_SC\n");
  WriteBytes(src + "build\\gen.c", "Tag_SC\n");
  const std::string scratch = root + "scratch\\";
  const std::vector<std::string> closing = {"Found files have been saved to " + mirror,
                                            "...........Done"};

  // A relative source with a dot in it: the host runs from the tree's
  // parent, and the run makes it a full path.
  char saved[MAX_PATH + 1];
  ASSERT_GT(::GetCurrentDirectoryA(sizeof saved, saved), 0u);
  ASSERT_TRUE(::SetCurrentDirectoryA((root + "proj").c_str()));
  const ExeResult first = RunCollect("src\\.", scratch);
  ::SetCurrentDirectoryA(saved);

  EXPECT_EQ(first.exit_code, 0u) << first.err;
  EXPECT_EQ(first.out, closing);
  EXPECT_EQ(first.err, "") << "status text written to a stderr that is no terminal";
  EXPECT_EQ(ReadBytes(mirror + "main.c"), "int main() {} /* Tag_SC */\n");
  EXPECT_EQ(ReadBytes(mirror + "lib\\util.h"), "// MARK\n// Tag_SC\n");
  EXPECT_FALSE(IsFile(mirror + "lib\\plain.h"));
  EXPECT_FALSE(IsFile(mirror + "notes.md"));
  EXPECT_FALSE(IsDir(mirror + "build"));

  WriteBytes(src + "main.c", "changed Tag_SC");
  const ExeResult second = RunCollect(Quote(src), scratch);
  EXPECT_EQ(second.exit_code, 0u) << second.err;
  const std::string refused = "Error in copy: " + TrimmedSystemText(ERROR_FILE_EXISTS);
  std::vector<std::string> expected = {refused, src + "main.c  to  " + mirror + "main.c", refused,
                                       src + "lib\\util.h  to  " + mirror + "lib\\util.h"};
  expected.insert(expected.end(), closing.begin(), closing.end());
  EXPECT_THAT(second.out, UnorderedElementsAreArray(expected));
  ASSERT_EQ(second.out.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(second.out.end() - 2, second.out.end()), closing);
  EXPECT_EQ(ReadBytes(mirror + "main.c"), "int main() {} /* Tag_SC */\n");

  // Other extension list and marker: only what matches both is copied.
  const ExeResult third = RunCollect("--ext .md --tag MARK " + Quote(src), scratch);
  EXPECT_EQ(third.exit_code, 0u) << third.err;
  EXPECT_EQ(third.out, closing);
  EXPECT_FALSE(IsFile(mirror + "notes.md"));
  const ExeResult fourth = RunCollect("--ext .h;.md --tag MARK " + Quote(src), scratch);
  EXPECT_EQ(fourth.exit_code, 0u) << fourth.err;
  EXPECT_THAT(fourth.out, ElementsAre(refused, src + "lib\\util.h  to  " + mirror + "lib\\util.h",
                                      closing[0], closing[1]));
}

TEST_F(Win32CollectExeTest, MissingSourceAndWrongUsage) {
  MakeDir("scratch");
  const std::string scratch = root + "scratch\\";
  const std::string missing = root + "no such dir";

  const ExeResult absent = RunCollect(Quote(missing), scratch);
  EXPECT_EQ(absent.exit_code, 1u);
  EXPECT_THAT(absent.out, ElementsAre("\"" + missing + "\" DOESNOT Exist"));

  const ExeResult usage = RunCollect("", scratch);
  EXPECT_EQ(usage.exit_code, 64u);
  EXPECT_TRUE(usage.out.empty());
}

// The index directory is made full as the source is: a drive-relative
// "C:" is that drive's current directory (it was the drive's root). A
// device's name (it was made a folder that other programs cannot remove)
// or path, and by any spelling a directory inside the source or the
// mirror, are refused, for the report too.
TEST_F(Win32CollectExeTest, IndexDirectoryIsMadeFullAndCheckedAsTheSourceIs) {
  MakeDir("scratch");
  MakeDir("work");
  MakeDir("proj");
  MakeDir("proj\\src");
  WriteBytes(root + "proj\\src\\a.c", "Tag_SC");
  const std::string src = root + "proj\\src";
  const std::string scratch = root + "scratch\\";
  std::string upper = src;
  for (char& c : upper) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
  const struct Case {
    std::string args;
    std::string says;
  } cases[] = {
      {"--index-dir \\\\.\\aux " + Quote(src), "names a device"},
      {"--index-dir aux " + Quote(src), "names a device"},
      {"--index-dir nul " + Quote(src), "names a device"},
      {"--index-dir COM1 " + Quote(src), "names a device"},
      {"--index-dir conin$ " + Quote(src), "names a device"},
      {"--index-dir " + Quote(root + "work\\Lpt3.dir\\idx") + " " + Quote(src), "names a device"},
      {"--report nul.csv " + Quote(src), "names a device"},
      {"--report CONOUT$.jsonl " + Quote(src), "names a device"},
      {"--report " + Quote(src + "\\r.csv") + " " + Quote(src), "lies inside the source"},
      {"--report " + Quote(root + "proj\\labz\\r.csv") + " " + Quote(src),
       "lies inside the mirror"},
      {"--index-dir \"\" " + Quote(src), "--index-dir needs a directory"},
      {"--index-dir --summary " + Quote(src), "looks like an option"},
      {"--read-ahead 0x10 " + Quote(src), "--read-ahead takes"},
      {"--index-dir " + Quote(upper + "\\idx") + " " + Quote(src), "lies inside the source"},
      {"--index-dir " + Quote(root + "proj\\labz\\idx") + " " + Quote(src),
       "lies inside the mirror"},
  };
  for (const Case& c : cases) {
    const ExeResult r = RunCollect(c.args, scratch);
    EXPECT_EQ(r.exit_code, 64u) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    EXPECT_FALSE(IsDir(root + "proj\\labz")) << c.args;
    EXPECT_FALSE(IsDir(root + "scratch\\aux")) << c.args;
  }

  char saved[MAX_PATH + 1];
  ASSERT_GT(::GetCurrentDirectoryA(sizeof saved, saved), 0u);
  ASSERT_TRUE(::SetCurrentDirectoryA((root + "work").c_str()));
  const ExeResult relative =
      RunCollect("--index-dir " + root.substr(0, 2) + " " + Quote(src), scratch);
  ::SetCurrentDirectoryA(saved);
  EXPECT_EQ(relative.exit_code, 0u) << relative.err;
  for (const char* dir : {"work\\"}) {
    WIN32_FIND_DATAA found;
    HANDLE find = ::FindFirstFileA((root + dir + "*.vtx").c_str(), &found);
    EXPECT_NE(find, INVALID_HANDLE_VALUE) << "no index in " << dir;
    if (find != INVALID_HANDLE_VALUE) ::FindClose(find);
  }
}

TEST_F(Win32CollectExeTest, UnreadableFileExitsWithTwoKeepingEarlierCopies) {
  MakeDir("scratch");
  MakeDir("src");
  const std::string src = root + "src\\";
  WriteBytes(src + "busy.txt", "Tag_SC\n");
  HeldForWriting writer(src + "busy.txt");
  ASSERT_TRUE(writer.held());

  const ExeResult run = RunCollect(Quote(src), root + "scratch\\");
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_THAT(run.err, HasSubstr(src + "busy.txt"));
  EXPECT_THAT(run.err, HasSubstr(TrimmedSystemText(ERROR_SHARING_VIOLATION)));
  EXPECT_TRUE(run.out.empty());
}

// --- veltrane-collect.exe: the report, the dry run and the summary ---------

// A JSON string as the report writes it, or null for an absent field; the
// tests' names need no escapes beyond quotes and backslashes.
std::string JsonField(const std::string& utf8) {
  if (utf8.empty()) return "null";
  std::string quoted = "\"";
  for (const char c : utf8) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string JsonRecord(const std::string& source, const std::string& mirror,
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

// Each case: the same tree, maybe collected once and changed, then one run
// with --report, one with --fail-on-stale and one with neither.
TEST_F(Win32CollectReportTest, ReportTellsEveryTaggedFileAndOrphanAndAddsNothingToTheLog) {
  struct Case {
    const char* what;
    bool earlier_run;
    std::vector<std::pair<std::string, std::string>> changes;  // after the earlier run
    std::vector<Rec> report;
    DWORD fail_on_stale;
  } const cases[] = {
      {"first run",
       false,
       {},
       {{"src\\a.c", "labz\\a.c", "copied"}, {"src\\d\\b.h", "labz\\d\\b.h", "copied"}},
       0},
      {"second run, nothing changed",
       true,
       {},
       {{"src\\a.c", "labz\\a.c", "identical"}, {"src\\d\\b.h", "labz\\d\\b.h", "identical"}},
       0},
      {"source grown after its copy",
       true,
       {{"src\\a.c", "Tag_SC a, edited"}},
       {{"src\\a.c", "labz\\a.c", "stale"}, {"src\\d\\b.h", "labz\\d\\b.h", "identical"}},
       3},
      {"source edited to the same size, its time kept",
       true,
       {{"src\\d\\b.h", "Tag_SC B"}},
       {{"src\\a.c", "labz\\a.c", "identical"}, {"src\\d\\b.h", "labz\\d\\b.h", "stale"}},
       3},
      {"source untagged, a mirror file of no source, one named like a temporary",
       true,
       {{"src\\a.c", "plain a"},
        {"labz\\d\\old.h", "Tag_SC old"},
        {"labz\\d\\~vtn-1-2.partial", "the user's own"}},
       {{"", "labz\\a.c", "orphan"},
        {"src\\d\\b.h", "labz\\d\\b.h", "identical"},
        {"", "labz\\d\\old.h", "orphan"},
        {"", "labz\\d\\~vtn-1-2.partial", "orphan"}},
       3},
  };
  const std::string report = scratch + "run.jsonl";
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = "case" + std::to_string(++number) + "\\";
    const std::string src = PrepareCase(dir, c.earlier_run, c.changes);
    // Runs that copy start again from the same state.
    auto again = [&] {
      if (!c.earlier_run) testing::RemoveTree(root + dir + "labz");
    };

    const ExeResult reported = Run("--report " + Quote(report) + " " + Quote(src));
    EXPECT_EQ(reported.exit_code, 0u);
    EXPECT_EQ(reported.err, "");
    EXPECT_THAT(ReportLines(report), UnorderedElementsAreArray(Expected(dir, c.report)));

    again();
    const ExeResult strict = Run("--fail-on-stale " + Quote(src));
    EXPECT_EQ(strict.exit_code, c.fail_on_stale);
    EXPECT_EQ(strict.out_bytes, reported.out_bytes);
    EXPECT_EQ(strict.err, "");

    again();
    const ExeResult plain = Run(Quote(src));
    EXPECT_EQ(plain.exit_code, 0u);
    EXPECT_EQ(plain.out_bytes, reported.out_bytes);
  }
}

TEST_F(Win32CollectReportTest, DryRunChangesNothingAndTellsWhatARunWouldDo) {
  struct Case {
    const char* what;
    bool earlier_run;
    std::vector<std::pair<std::string, std::string>> changes;
    std::vector<std::pair<std::string, std::string>> log;  // line's start, file below src
    std::vector<Rec> report;
  } const cases[] = {
      {"first run",
       false,
       {},
       {{"Would copy: ", "a.c"}, {"Would copy: ", "d\\b.h"}},
       {{"src\\a.c", "labz\\a.c", "would-copy"}, {"src\\d\\b.h", "labz\\d\\b.h", "would-copy"}}},
      {"after a run: a stale copy, an untagged source and a new file",
       true,
       {{"src\\a.c", "Tag_SC a, edited"}, {"src\\d\\b.h", "plain b"}, {"src\\d\\f.c", "Tag_SC f"}},
       {{"Exists already: ", "a.c"}, {"Would copy: ", "d\\f.c"}},
       {{"src\\a.c", "labz\\a.c", "stale"},
        {"src\\d\\f.c", "labz\\d\\f.c", "would-copy"},
        {"", "labz\\d\\b.h", "orphan"}}},
  };
  const std::string report = scratch + "dry.jsonl";
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = "case" + std::to_string(++number) + "\\";
    const std::string src = PrepareCase(dir, c.earlier_run, c.changes);
    const std::vector<std::string> before = Listing(root + dir);

    const ExeResult reported = Run("--dry-run --report " + Quote(report) + " " + Quote(src));
    EXPECT_EQ(reported.exit_code, 0u);
    EXPECT_EQ(Listing(root + dir), before);
    EXPECT_EQ(IsDir(root + dir + "labz"), c.earlier_run);
    std::vector<std::string> log;
    for (const auto& [start, rel] : c.log) {
      log.push_back(start + src + "\\" + rel + "  to  " + root + dir + "labz\\" + rel);
    }
    const std::vector<std::string> closing = {
        "Found files have been saved to " + root + dir + "labz\\", "...........Done"};
    ASSERT_EQ(reported.out.size(), log.size() + 2) << ::testing::PrintToString(reported.out);
    EXPECT_THAT(std::vector<std::string>(reported.out.begin(), reported.out.end() - 2),
                UnorderedElementsAreArray(log));
    EXPECT_EQ(std::vector<std::string>(reported.out.end() - 2, reported.out.end()), closing);
    EXPECT_THAT(ReportLines(report), UnorderedElementsAreArray(Expected(dir, c.report)));

    const ExeResult plain = Run("--dry-run " + Quote(src));
    EXPECT_EQ(plain.exit_code, 0u);
    EXPECT_EQ(plain.out_bytes, reported.out_bytes);
    EXPECT_EQ(Listing(root + dir), before);
  }
}

// The report ends with the file that ended the run; the mirror is not
// searched for orphans, since tagged files after it were never seen.
TEST_F(Win32CollectReportTest, RunEndedByAFileErrorReportsUpToThatFileAndNoOrphans) {
  MakeDir("src");
  const std::string src = root + "src\\";
  const std::string mirror = root + "labz\\";
  for (const char* name : {"a.c", "b.c", "c.c", "d.c"}) WriteBytes(src + name, "Tag_SC");
  ASSERT_EQ(Run(Quote(src)).exit_code, 0u);
  Change(src + "c.c", "Tag_SC, edited");
  WriteBytes(src + "e.c", "Tag_SC");
  WriteBytes(mirror + "zz.c", "a mirror file of no source");
  WriteBytes(src + "busy.c", "Tag_SC");
  HeldForWriting writer(src + "busy.c");
  ASSERT_TRUE(writer.held());
  const std::string reason = TrimmedSystemText(ERROR_SHARING_VIOLATION);
  const std::string message = "Cannot open file \"" + src + "busy.c\": " + reason;

  // The walk takes the directory in the order the system lists it.
  std::vector<std::string> expected;
  WIN32_FIND_DATAA data;
  HANDLE find = ::FindFirstFileA((src + "*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do {
    const std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    if (name == "busy.c") {
      // The report is UTF-8: under 936 the system's text is not ASCII.
      expected.push_back(JsonRecord(src + name, "", "failed", Utf8OfAnsi(reason)));
      break;
    }
    expected.push_back(JsonRecord(src + name, mirror + name,
                                  name == "e.c"   ? "copied"
                                  : name == "c.c" ? "stale"
                                                  : "identical"));
  } while (::FindNextFileA(find, &data));
  ::FindClose(find);

  const ExeResult run =
      Run("--report " + Quote(scratch + "run.jsonl") + " --fail-on-stale " + Quote(src));
  EXPECT_EQ(run.exit_code, 2u);
  // Standard error is in text mode: its lines end in CR LF.
  EXPECT_EQ(run.err, "veltrane-collect: " + message + "\r\n");
  EXPECT_EQ(ReportLines(scratch + "run.jsonl"), expected);
}

// The report is UTF-8 whatever the ANSI code page the program works in.
TEST_F(Win32CollectReportTest, NameOutsideAsciiIsUtf8InTheReport) {
  MakeDir("src");
  const std::string src = root + "src\\";
  const std::string mirror = root + "labz\\";
  // A name of each code page: café (E9 under 1252), 工程籠 (its last byte
  // that of "\" under 936); the system says which it holds.
  struct Name {
    std::wstring wide;
    std::string utf8;
  } const names[] = {
      {L"caf\u00E9.c", "caf\xC3\xA9.c"},
      {L"\u5DE5\u7A0B\u7C60.c", "\xE5\xB7\xA5\xE7\xA8\x8B\xE7\xB1\xA0.c"},
  };
  std::vector<std::string> expected;
  for (const Name& n : names) {
    std::string ansi;
    if (!ExactAnsi(std::u16string(n.wide.begin(), n.wide.end()), ansi)) continue;
    WriteBytesW(Verbatim(src) + n.wide, "Tag_SC");
    expected.push_back(JsonRecord(src + n.utf8, mirror + n.utf8, "copied"));
  }
  ASSERT_FALSE(expected.empty()) << "the code page holds neither name";

  const ExeResult run = Run("--report " + Quote(scratch + "run.jsonl") + " " + Quote(src));
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  for (const Name& n : names) {
    if (IsFile(src + SystemAnsi(std::u16string(n.wide.begin(), n.wide.end())))) {
      EXPECT_EQ(ReadBytesW(Verbatim(mirror) + n.wide), "Tag_SC");
    }
  }
  EXPECT_THAT(ReportLines(scratch + "run.jsonl"), UnorderedElementsAreArray(expected));
}

// The index on real files: the directory's own listing gives what is
// compared, and a dry run with the index logs as one without it.
TEST_F(Win32CollectReportTest, ReRunWithTheIndexOpensOnlyWhatChangedAndLogsAsWithout) {
  MakeDir("src");
  MakeDir("src\\d");
  const std::string src = root + "src\\";
  WriteBytes(src + "a.c", "Tag_SC a");
  WriteBytes(src + "d\\b.h", "plain b");
  WriteBytes(src + "d\\c.txt", "plain c");
  // Files changed within two seconds of a run are not recorded by it.
  ::Sleep(2100);
  const std::string index = Quote(scratch + "index");
  const auto run = [&](const char* opened) {
    const ExeResult without = Run("--dry-run --no-index " + Quote(src));
    EXPECT_EQ(Run("--dry-run --index-dir " + index + " " + Quote(src)).out_bytes,
              without.out_bytes);
    const ExeResult with = Run("--summary --index-dir " + index + " " + Quote(src));
    EXPECT_EQ(with.exit_code, 0u) << with.err;
    if (*opened) {
      EXPECT_NE(with.err.find(opened), std::string::npos) << with.err;
    }
  };
  run("index 0 answered, 3 opened");
  run("index 3 answered, 0 opened");

  // The same size, the old time set back: the change time still tells.
  Change(src + "d\\b.h", "Tag_SC!");
  run("index 2 answered, 1 opened");
  EXPECT_EQ(ReadBytes(root + "labz\\d\\b.h"), "Tag_SC!");

  // A same-size edit in the same second as the run before.
  WriteBytes(src + "d\\c.txt", "plain C");
  run("");
  WriteBytes(src + "d\\c.txt", "Tag_SC!");
  run("");
  EXPECT_EQ(ReadBytes(root + "labz\\d\\c.txt"), "Tag_SC!");
}

// What a killed run left while it wrote the index or the report goes with
// the next run that writes there, each named; what a live run holds stays.
TEST_F(Win32CollectReportTest, LeftoversOfKilledIndexAndReportWritesAreRemovedAndNamed) {
  MakeDir("src");
  MakeDir("cache");
  MakeDir("out");
  WriteBytes(root + "src\\a.c", "Tag_SC");
  const std::string in_index = root + "cache\\" + TemporaryName(5);
  const std::string live = root + "cache\\" + TemporaryName(6);
  const std::string beside_report = root + "out\\" + TemporaryName(7);
  WriteBytes(in_index, "half an index");
  WriteBytes(live, "being written");
  WriteBytes(beside_report, "half a report");
  HANDLE held = ::CreateFileA(live.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ExeResult r = Run("--index-dir " + Quote(root + "cache") + " --report " +
                          Quote(root + "out\\r.csv") + " " + Quote(root + "src"));
  ::CloseHandle(held);
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  EXPECT_FALSE(IsFile(in_index));
  EXPECT_FALSE(IsFile(beside_report));
  EXPECT_TRUE(IsFile(live));
  EXPECT_THAT(r.out, ::testing::Contains("Removed an interrupted write: " + in_index));
  EXPECT_NE(r.err.find("veltrane-collect: Removed an interrupted write: " + beside_report),
            std::string::npos)
      << r.err;
}

TEST_F(Win32CollectReportTest, SummaryGoesToStandardErrorOnlyWhenAsked) {
  MakeDir("src");
  const std::string src = root + "src\\";
  WriteBytes(src + "a.c", "Tag_SC");
  WriteBytes(src + "b.h", "Tag_SC");
  WriteBytes(src + "e.c", "plain");
  WriteBytes(src + "notes.md", "Tag_SC");
  // The time, then the read-ahead workers the run ended with, then what
  // the index answered (nothing, for files this new); standard error ends
  // its lines in CR LF.
  const std::string time = "\\d+\\.\\d\\d s, \\d+ workers?, index 0 answered, 3 opened\r\n";

  const ExeResult first = Run("--summary " + Quote(src));
  EXPECT_EQ(first.exit_code, 0u);
  const std::string counted =
      "veltrane-collect: 4 files listed, 3 of interest examined, 2 copied, "
      "0 refused (not compared), 0 failed, ";
  ASSERT_EQ(first.err.substr(0, counted.size()), counted) << first.err;
  EXPECT_THAT(first.err.substr(counted.size()), ::testing::MatchesRegex(time));

  const ExeResult second =
      Run("--summary --report " + Quote(scratch + "run.csv") + " " + Quote(src));
  EXPECT_EQ(second.exit_code, 0u);
  const std::string compared =
      "veltrane-collect: 4 files listed, 3 of interest examined, 0 copied, "
      "2 identical, 0 stale, 0 failed, 0 orphans, ";
  ASSERT_EQ(second.err.substr(0, compared.size()), compared) << second.err;
  EXPECT_THAT(second.err.substr(compared.size()), ::testing::MatchesRegex(time));
  const ExeResult third = Run(Quote(src));
  EXPECT_EQ(third.exit_code, 0u) << third.err;
  EXPECT_EQ(second.out_bytes, third.out_bytes) << third.err;

  const ExeResult plain = Run(Quote(src));
  EXPECT_EQ(plain.exit_code, 0u);
  EXPECT_EQ(plain.err, "");
}

}  // namespace
}  // namespace veltrane
