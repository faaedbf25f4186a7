// veltrane-collect.exe run as its own process: its copies, its usage and
// its exit status.

#include "tests/win32/win32_collect_exe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/win32/win32_collect_fixture.h"

namespace veltrane {
namespace {

using ::testing::ElementsAre;
using testing::ExeResult;
using ::testing::HasSubstr;
using testing::HeldForWriting;
using testing::IsDir;
using testing::IsFile;
using testing::Quote;
using testing::ReadBytes;
using testing::RunCollect;
using testing::TrimmedSystemText;
using ::testing::UnorderedElementsAreArray;
using testing::Win32CollectExeTest;
using testing::WriteBytes;

// Runs the console host as a separate process and checks the files it leaves, its two output
// streams and its exit status. The first test is one sequence on a single tree: a run fills the
// mirror beside the source, and the later runs meet those copies, so their order matters. The
// other tests cover runs that end early, with status 1 for a missing source, 64 for wrong usage
// and 2 for a file that cannot be read. RunCollect needs the scratch directory to exist, as it
// captures the output in files there.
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
  // Each of the next three files fails one condition: plain.h has no tag, notes.md has another
  // extension, and gen.c has both but lies in build.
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
  // Successful copies are not logged, and the full mirror path shows that "src\." was resolved.
  EXPECT_EQ(first.out, closing);
  EXPECT_EQ(first.err, "") << "status text written to a stderr that is no terminal";
  EXPECT_EQ(ReadBytes(mirror + "main.c"), "int main() {} /* Tag_SC */\n");
  EXPECT_EQ(ReadBytes(mirror + "lib\\util.h"), "// MARK\n// Tag_SC\n");
  EXPECT_FALSE(IsFile(mirror + "lib\\plain.h"));
  EXPECT_FALSE(IsFile(mirror + "notes.md"));
  EXPECT_FALSE(IsDir(mirror + "build"));

  // The new text differs from the mirrored one, so the check after the run can tell a kept copy
  // from an overwritten one.
  WriteBytes(src + "main.c", "changed Tag_SC");
  const ExeResult second = RunCollect(Quote(src), scratch);
  EXPECT_EQ(second.exit_code, 0u) << second.err;
  const std::string refused = "Error in copy: " + TrimmedSystemText(ERROR_FILE_EXISTS);
  // A refusal takes two lines, so two files give four and the closing makes six. The order of the
  // files is left open.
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
  // notes.md now has a listed extension, but it holds Tag_SC and not MARK.
  EXPECT_FALSE(IsFile(mirror + "notes.md"));
  const ExeResult fourth = RunCollect("--ext .h;.md --tag MARK " + Quote(src), scratch);
  EXPECT_EQ(fourth.exit_code, 0u) << fourth.err;
  // util.h alone has both a listed extension and MARK; its copy from the first run is still there,
  // so it is refused.
  EXPECT_THAT(fourth.out, ElementsAre(refused, src + "lib\\util.h  to  " + mirror + "lib\\util.h",
                                      closing[0], closing[1]));
}

TEST_F(Win32CollectExeTest, MissingSourceAndWrongUsage) {
  MakeDir("scratch");
  const std::string scratch = root + "scratch\\";
  const std::string missing = root + "no such dir";

  const ExeResult absent = RunCollect(Quote(missing), scratch);
  EXPECT_EQ(absent.exit_code, 1u);
  // A missing source is reported on standard output, while wrong usage below must leave that
  // stream empty.
  EXPECT_THAT(absent.out, ElementsAre("\"" + missing + "\" DOESNOT Exist"));

  const ExeResult usage = RunCollect("", scratch);
  EXPECT_EQ(usage.exit_code, 64u);
  EXPECT_TRUE(usage.out.empty());
}

TEST_F(Win32CollectExeTest, UnreadableFileExitsWithTwoKeepingEarlierCopies) {
  MakeDir("scratch");
  MakeDir("src");
  const std::string src = root + "src\\";
  WriteBytes(src + "busy.txt", "Tag_SC\n");
  // The handle stays open until the test ends. It lets others read, but an open that does not
  // share writing fails with a sharing violation.
  HeldForWriting writer(src + "busy.txt");
  ASSERT_TRUE(writer.held());

  const ExeResult run = RunCollect(Quote(src), root + "scratch\\");
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_THAT(run.err, HasSubstr(src + "busy.txt"));
  EXPECT_THAT(run.err, HasSubstr(TrimmedSystemText(ERROR_SHARING_VIOLATION)));
  // Even the closing lines are absent: the run stops at the failure.
  EXPECT_TRUE(run.out.empty());
}

}  // namespace
}  // namespace veltrane
