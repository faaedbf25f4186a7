// The collection on real files: copies refused on the second run, and the
// temporaries of interrupted ones swept.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/temporary_name.h"
#include "tests/win32/win32_collect_fixture.h"

namespace veltrane {
namespace {

using testing::IsDir;
using testing::IsFile;
using testing::ReadBytes;
using testing::Win32CollectTest;
using testing::WriteBytes;

TEST_F(Win32CollectTest, SecondRunRefusesEveryCopyWithTheSystemText) {
  MakeDir("src\\sub");
  MakeDir("src\\Build");
  WriteBytes(src + "a.txt", "one\r\nTag_SC here\r\n");
  WriteBytes(src + "sub\\b.h", "#define Tag_SC 1\n");
  WriteBytes(src + "c.txt", "no marker\n");
  // This file and e.md carry the marker yet must not be copied, so their absence below comes from
  // the folder and the file name, not from their content. c.txt is the one left out for lack of a
  // marker.
  WriteBytes(src + "Build\\d.txt", "Tag_SC\n");
  WriteBytes(src + "e.md", "Tag_SC\n");

  ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted);
  EXPECT_EQ(host.source, src);
  EXPECT_EQ(collector.Settings().MirrorRoot, mirror);
  // A first run that copies both files logs nothing but the closing lines; successful copies are
  // not reported.
  EXPECT_EQ(host.log, ClosingLines());
  EXPECT_EQ(ReadBytes(mirror + "a.txt"), "one\r\nTag_SC here\r\n");
  EXPECT_EQ(ReadBytes(mirror + "sub\\b.h"), "#define Tag_SC 1\n");
  EXPECT_FALSE(IsFile(mirror + "c.txt"));
  EXPECT_FALSE(IsFile(mirror + "e.md"));
  EXPECT_FALSE(IsDir(mirror + "Build"));

  // The sources change; the copies must not.
  WriteBytes(src + "a.txt", "changed Tag_SC");
  // Both new texts still hold the marker, so the second run selects the files again and meets the
  // existing copies.
  WriteBytes(src + "sub\\b.h", "changed Tag_SC");
  // Leaves only the second run's lines, which the indexes below count from zero.
  host.log.clear();
  ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted);

  // Two refusals of two lines each plus two closing lines make six. Being an assertion, it also
  // guards the indexing that follows.
  ASSERT_EQ(host.log.size(), 6u) << ::testing::PrintToString(host.log);
  std::vector<std::vector<std::string>> pairs = {{host.log[0], host.log[1]},
                                                 {host.log[2], host.log[3]}};
  // The files may be refused in either order, but the two lines of one refusal must stand
  // together.
  EXPECT_THAT(pairs,
              ::testing::UnorderedElementsAre(RefusedCopy("a.txt"), RefusedCopy("sub\\b.h")));
  EXPECT_EQ(std::vector<std::string>(host.log.begin() + 4, host.log.end()), ClosingLines());
  EXPECT_EQ(ReadBytes(mirror + "a.txt"), "one\r\nTag_SC here\r\n");
  EXPECT_EQ(ReadBytes(mirror + "sub\\b.h"), "#define Tag_SC 1\n");
}

// An interrupted run leaves its temporary in the mirror; the next completed
// run removes it and says so, wherever it is, and leaves look-alikes alone.
TEST_F(Win32CollectTest, InterruptedCopiesAreSweptAwayAndNamed) {
  // Made by hand because the leftovers are planted before any run has built the mirror.
  MakeDir("labz");
  MakeDir("labz\\sub");
  const std::string first = TemporaryName(1);
  const std::string second = TemporaryName(2);
  WriteBytes(mirror + first, "half a copy");
  WriteBytes(mirror + "sub\\" + second, "half a copy");
  // Both look-alikes start with ~vtn- and end in .partial, letter case aside, so matching those
  // two parts alone would wrongly delete them.
  WriteBytes(mirror + "sub\\~vtn-99-1.partial", "the user's");
  WriteBytes(mirror + "sub\\~VTN-X.PARTIAL", "the user's");
  WriteBytes(src + "a.c", "Tag_SC");

  ASSERT_EQ(collector.Button2Click(), RunOutcome::kCompleted);
  // The whole log is compared in order: the removal at the top, then the one in sub, then the
  // closing lines.
  std::vector<std::string> expected = {"Removed an interrupted copy: " + mirror + first,
                                       "Removed an interrupted copy: " + mirror + "sub\\" + second};
  for (const std::string& line : ClosingLines()) expected.push_back(line);
  EXPECT_EQ(host.log, expected);
  // The exact set shows at once that the temporary is gone, that a.c was copied and that nothing
  // else was left behind.
  EXPECT_THAT(ListNames(mirror), ::testing::UnorderedElementsAre(".", "..", "a.c", "sub"));
  EXPECT_THAT(ListNames(mirror + "sub\\"),
              ::testing::UnorderedElementsAre(".", "..", "~vtn-99-1.partial", "~VTN-X.PARTIAL"));
}

}  // namespace
}  // namespace veltrane
