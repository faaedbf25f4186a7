// The copies of a run, whoever makes them: each mirror directory made in
// one step from the one above it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/collector.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/recording_host.h"

namespace veltrane {
namespace {

using Lines = std::vector<std::string>;

class CopyStageTest : public ::testing::TestWithParam<int> {
 protected:
  CopyStageTest() : collector(platform, host) { collector.SetReadAheadThreads(GetParam()); }

  void Run() {
    host.source = "C:\\w\\src";
    collector.Button2Click();
  }

  FakePlatform platform;
  testing::RecordingHost host;
  Collector collector;
};

// Every missing directory above a copy's was tried innermost first, each
// try a failing system call, for every new directory of the mirror.
TEST_P(CopyStageTest, EachMirrorDirectoryIsMadeInOneStepFromTheOneAbove) {
  for (const char* file : {"a\\b\\c\\x.c", "a\\b\\d\\y.c", "a\\e\\z.c", "f\\w.c", "v.c"}) {
    platform.AddFile(std::string("C:\\w\\src\\") + file, "Tag_SC");
  }
  const int before = platform.directory_steps();
  Run();
  EXPECT_EQ(platform.FilesBelow("C:\\w\\labz"),
            (Lines{"a\\b\\c\\x.c", "a\\b\\d\\y.c", "a\\e\\z.c", "f\\w.c", "v.c"}));
  // C:, w, labz, a, b, c for the first; then b\d, e and f, one each.
  EXPECT_EQ(platform.directory_steps() - before, 6 + 3);
}

INSTANTIATE_TEST_SUITE_P(ReadAhead, CopyStageTest, ::testing::Values(0, 1, 8, -1));

}  // namespace
}  // namespace veltrane
