/*
 * Loads files of chosen bytes through a fake platform and checks the lines that come out, or the
 * error raised. Text starting with FF FE is converted from UTF-16 and stays one entry; other text
 * is split at its line breaks and ends at the first zero byte. Further tests reuse one loader for
 * several files and make opens and reads fail.
 */
#include <gtest/gtest.h>

#include "engine/system_text.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/whole_text.h"

namespace veltrane {
namespace {

using Lines = std::vector<std::string>;
using testing::WholeTextLoader;

// Appends byte by byte, so zero bytes are kept, and takes ints so that values above 0x7F need no
// cast at the call.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

struct LoadCase {
  const char* what;
  std::string bytes;
  Lines lines;
};

// In "a\n\rb\r\n" the LF ends "a", the CR after it ends an empty line, and CR LF counts as one
// break, giving "a", "" and "b" with no empty line at the end. An empty file gives no lines, but a
// lone UTF-16 mark gives one empty line.
TEST(LoadFileText, ReadsAnsiAndMarkedUtf16Text) {
  const LoadCase cases[] = {
      {"empty file", "", {}},
      {"one byte", "a", {"a"}},
      {"only the mark", Bytes({0xFF, 0xFE}), {""}},
      {"zero byte ends ANSI text", std::string("a\nTag\0_SC\nb", 11), {"a", "Tag"}},
      {"CR LF, lone CR, lone LF", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"LF CR makes an empty line", "a\n\rb\r\n", {"a", "", "b"}},
      {"UTF-16 keeps its line breaks",
       Bytes({0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0, 'b', 0}),
       {"a\r\nb"}},
      {"UTF-16 final odd byte dropped", Bytes({0xFF, 0xFE, 'a', 0, 'b'}), {"a"}},
      {"UTF-16 zero characters stay",
       Bytes({0xFF, 0xFE, 'a', 0, 0, 0, 'b', 0}),
       {std::string("a\0b", 3)}},
      {"UTF-16 without mark is bytes up to the first zero", Bytes({'T', 0, 'a', 0}), {"T"}},
      {"big-endian mark is ANSI", Bytes({0xFE, 0xFF, 0, 'T'}), {Bytes({0xFE, 0xFF})}},
      {"UTF-8 mark stays in the first line",
       Bytes({0xEF, 0xBB, 0xBF, 'x', '\n', 'y'}),
       {Bytes({0xEF, 0xBB, 0xBF, 'x'}), "y"}},
      {"character the code page cannot hold",
       Bytes({0xFF, 0xFE, 'T', 0, 0x31, 0x01, 0xAC, 0x20}),
       {"T?E"}},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    // U+0131 gets no mapping and so comes out as "?", which makes the last case "T?E".
    platform.MapUtf16(u'\u20AC', "E");  // the code page's euro sign
    WholeTextLoader loader(platform);
    platform.AddFile("C:\\f.txt", c.bytes);
    loader.LoadFileText("C:\\f.txt");
    EXPECT_EQ(loader.Lines().Entries(), c.lines) << c.what;
  }
}

// One loader reads UTF-16, then ANSI, then UTF-16 again: neither the earlier lines nor the earlier
// encoding may carry over.
TEST(LoadFileText, EachFileIsSeenAlone) {
  FakePlatform platform;
  WholeTextLoader loader(platform);
  platform.AddFile("C:\\u.txt", Bytes({0xFF, 0xFE, 'T', 0, 'a', 0, 'g', 0}));
  platform.AddFile("C:\\a.txt", "x");
  loader.LoadFileText("C:\\u.txt");
  loader.LoadFileText("C:\\a.txt");
  EXPECT_EQ(loader.Lines().Entries(), Lines{"x"});
  loader.LoadFileText("C:\\u.txt");
  EXPECT_EQ(loader.Lines().Entries(), Lines{"Tag"});
}

// The sharing fault applies only to opens that ask for ShareMode::kRead. An ANSI load fails on it,
// while the UTF-16 load in the next test succeeds under the same fault.
TEST(LoadFileText, FailuresRaiseAFileErrorNamingTheFileAndReason) {
  struct Case {
    const char* what;
    std::function<void(FakePlatform&)> fault;
    std::string bytes;
  } const cases[] = {
      {"missing file", [](FakePlatform&) {}, ""},
      {"first open refused", [](FakePlatform& p) { p.FailOpen("C:\\f.txt", kErrorAccessDenied); },
       "x"},
      {"ANSI file held open for writing",
       [](FakePlatform& p) { p.FailOpen("C:\\f.txt", kErrorSharingViolation, ShareMode::kRead); },
       "x"},
      {"read error", [](FakePlatform& p) { p.FailRead("C:\\f.txt", kErrorAccessDenied); }, "x"},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    WholeTextLoader loader(platform);
    // The missing-file case has no fault to set; leaving the file out is what makes it fail.
    if (std::string(c.what) != "missing file") platform.AddFile("C:\\f.txt", c.bytes);
    c.fault(platform);
    try {
      loader.LoadFileText("C:\\f.txt");
      // Reached only when the load did not throw, so a silent success counts as a failure.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const FileError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("\"C:\\f.txt\""), std::string::npos) << c.what << ": " << text;
      // The message must also pass on the platform's own reason, which the fake begins with "Fake:
      // ".
      EXPECT_NE(text.find("Fake: "), std::string::npos) << c.what << ": " << text;
    }
  }
}

TEST(LoadFileText, Utf16FileHeldOpenForWritingIsStillRead) {
  FakePlatform platform;
  WholeTextLoader loader(platform);
  platform.AddFile("C:\\u.txt", Bytes({0xFF, 0xFE, 'T', 0}));
  platform.FailOpen("C:\\u.txt", kErrorSharingViolation, ShareMode::kRead);
  loader.LoadFileText("C:\\u.txt");
  EXPECT_EQ(loader.Lines().Entries(), Lines{"T"});
}

}  // namespace
}  // namespace veltrane
