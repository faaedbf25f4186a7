// Runs over names of code page 936 on the fake platform: sources, folders,
// file names and markers ending in a character whose second byte is that of
// "\".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/collector.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/recording_host.h"

namespace veltrane {
namespace {

using Lines = std::vector<std::string>;

const std::string kDone = "...........Done";

// Under code page 936, 116 common characters end in the byte of "\"
// (籠 BB 5C, 嘰 87 5C, 淺 9C 5C). A source ending in one had its mirror made
// inside itself, and one a level deeper showed a doubled separator in the
// log; names and markers ending in one must pass as any other.
TEST(CodePage936, NamesEndingInTheSeparatorsByteAreCollectedAsAnyOther) {
  const std::string project = "\xB9\xA4\xB3\xCC\xBB\x5C";  // 工程籠
  const std::string ji = "\x87\x5C";                       // 嘰
  const std::string qian = "\x9C\x5C";                     // 淺
  const std::string plain = "\xC6\xD5\xCD\xA8";            // 普通
  struct Case {
    std::string typed;
    std::string file;  // below the source, tagged
    std::string tag;
    std::string source;  // as Edit1 shows it after the run
    std::string mirror;  // the log's closing text, and where the copy goes
  } const cases[] = {
      {"C:\\t\\" + project, "a.c", "Tag_SC", "C:\\t\\" + project + "\\", "C:\\t\\labz\\"},
      {"C:\\t\\" + project + "\\", "a.c", "Tag_SC", "C:\\t\\" + project + "\\", "C:\\t\\labz\\"},
      {"C:\\t\\" + ji, "a.c", "Tag_SC", "C:\\t\\" + ji + "\\", "C:\\t\\labz\\"},
      {"C:\\t\\" + qian + "\\", "a.c", "Tag_SC", "C:\\t\\" + qian + "\\", "C:\\t\\labz\\"},
      {"C:\\" + project + "\\", "a.c", "Tag_SC", "C:\\" + project + "\\", "C:\\\\labz\\"},
      {"C:\\t\\" + project + "\\" + plain, "a.c", "Tag_SC",
       "C:\\t\\" + project + "\\" + plain + "\\", "C:\\t\\" + project + "\\labz\\"},
      {"C:\\t\\src", ji + "\\" + qian + "\\a.c", "Tag_SC", "C:\\t\\src\\", "C:\\t\\labz\\"},
      {"C:\\t\\src\\", project + ".c", "Tag_SC", "C:\\t\\src\\", "C:\\t\\labz\\"},
      {"C:\\t\\src", "a.c", "Tag_" + project, "C:\\t\\src\\", "C:\\t\\labz\\"},
  };
  for (const auto& c : cases) {
    FakePlatform fake;
    fake.UseCodePage936(true);
    testing::RecordingHost h;
    h.source = c.typed;
    h.tag = c.tag;
    fake.AddFile(c.source + c.file, "x " + c.tag + "\n");
    Collector collector(fake, h);
    EXPECT_EQ(collector.Button2Click(), RunOutcome::kCompleted) << c.typed;
    EXPECT_EQ(h.source, c.source) << c.typed;
    EXPECT_EQ(collector.Settings().MirrorRoot, c.mirror) << c.typed;
    EXPECT_EQ(h.log, (Lines{"Found files have been saved to " + c.mirror, kDone})) << c.typed;
    EXPECT_EQ(fake.FileContent(c.mirror + c.file), "x " + c.tag + "\n") << c.typed;
    EXPECT_EQ(fake.FilesBelow(c.source), Lines{c.file}) << c.typed;
  }
}

}  // namespace
}  // namespace veltrane
