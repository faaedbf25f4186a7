/*
 * Drives whole collection runs through Button2Click on a fake platform and checks what each leaves
 * behind: log lines, copies in the mirror, status texts, switches of Go! and the resulting
 * settings. A test first plants files and failures, then puts a source in the host and runs; the
 * collector takes its input from the host and reports back through it. Files, log and settings
 * carry over between runs on the same objects, so a test that runs twice either clears the log or
 * counts the lines of both runs. The tests with a Case table build a fresh fake and host for each
 * case, because an earlier copy would be refused the second time.
 */
#include "engine/collector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "tests/support/recording_host.h"

namespace veltrane {
namespace {

using Lines = std::vector<std::string>;

const std::string kDone = "...........Done";

class RunTest : public ::testing::Test {
 protected:
  explicit RunTest(PathStyle style = PathStyle{}) : platform(style), collector(platform, host) {}

  // Goes through the host as a user would. A completed run rewrites host.source to the full path
  // with a trailing separator, so compare against that and not against the argument.
  RunOutcome Run(const std::string& source) {
    host.source = source;
    return collector.Button2Click();
  }

  FakePlatform platform;
  testing::RecordingHost host;
  // Must stay the last member: it is constructed from platform and host, and members are
  // constructed in the order of their declaration.
  Collector collector;
};

// The existence check comes before any side effect: Go! is not switched, the settings stay empty
// and the source keeps the text as typed, without a separator added. An existing file such as
// C:\file.txt counts as missing too, since a source has to be a directory.
TEST_F(RunTest, MissingSourceLogsOneLineAndChangesNothing) {
  platform.AddFile("C:\\file.txt", "Tag_SC");
  for (const std::string source : {"<...Source...>", "", "C:\\file.txt", "C:\\nope\\"}) {
    host.log.clear();
    EXPECT_EQ(Run(source), RunOutcome::kSourceMissing);
    EXPECT_EQ(host.log, Lines{"\"" + source + "\" DOESNOT Exist"});
    EXPECT_EQ(host.source, source);
    EXPECT_TRUE(host.go_changes.empty());
    EXPECT_TRUE(collector.Settings().SourceRoot.empty());
  }
}

// Directories named build are skipped at every depth and in any case, while the file build.c is
// collected, so the rule looks at the kind of entry as well as its name. The marker is
// case-sensitive (tag_sc does not match), and hidden or system attributes exclude neither a file
// nor a directory.
TEST_F(RunTest, CollectsTaggedFilesOfInterestIntoTheMirror) {
  platform.AddDir("C:\\work\\prj");
  platform.AddFile("C:\\work\\prj\\a.c", "x\nTag_SC here\n");
  platform.AddFile("C:\\work\\prj\\sub\\b.h", "one\r\ntwo Tag_SC");
  platform.AddFile("C:\\work\\prj\\sub\\Build\\skip.c", "Tag_SC");
  platform.AddFile("C:\\work\\prj\\build\\skip.c", "Tag_SC");
  platform.AddFile("C:\\work\\prj\\deep\\er\\BUILD\\skip.c", "Tag_SC");
  platform.AddFile("C:\\work\\prj\\untagged.c", "tag_sc");
  platform.AddFile("C:\\work\\prj\\hid\\sys.c", "Tag_SC", kAttrSystem | kAttrHidden);
  platform.AddDir("C:\\work\\prj\\hid", kAttrDirectory | kAttrHidden | kAttrSystem);
  platform.AddFile("C:\\work\\prj\\build.c", "Tag_SC");

  EXPECT_EQ(Run("C:\\work\\prj"), RunOutcome::kCompleted);

  EXPECT_EQ(host.source, "C:\\work\\prj\\");
  EXPECT_EQ(collector.Settings().SourceRoot, "C:\\work\\prj\\");
  EXPECT_EQ(collector.Settings().MirrorRoot, "C:\\work\\labz\\");
  EXPECT_EQ(host.log, (Lines{"Found files have been saved to C:\\work\\labz\\", kDone}));
  EXPECT_EQ(platform.FilesBelow("C:\\work\\labz"),
            (Lines{"a.c", "sub\\b.h", "hid\\sys.c", "build.c"}));
  EXPECT_EQ(platform.FileContent("C:\\work\\labz\\sub\\b.h"), "one\r\ntwo Tag_SC");
  EXPECT_EQ(host.go_changes, (std::vector<bool>{false, true}));
  ASSERT_FALSE(host.statuses.empty());
  EXPECT_EQ(host.statuses.back(), "");
}

TEST_F(RunTest, EventsArePumpedAfterEveryEntry) {
  // prj: . .. a.c sub x.zzz = 5 entries; sub: . .. b.c = 3.
  platform.AddFile("C:\\prj\\a.c", "");
  platform.AddFile("C:\\prj\\sub\\b.c", "");
  platform.AddFile("C:\\prj\\x.zzz", "");
  Run("C:\\prj\\");
  // The dot entries and the file of no interest count as well. The files are empty, so no pumps
  // from a long search are added to the 8.
  EXPECT_EQ(host.pumps, 8);
}

// The extension runs from the last dot, dot included: a.tar.c gives .c and a.c.tar gives .tar. It
// is then looked up as plain text anywhere in the list, so a bare "." matches the defaults, and
// "c;h" fails for x.c because it holds no ".c". A name without a dot has to be refused separately,
// since an empty extension would be found in any list.
TEST_F(RunTest, ExtensionIsACaseSensitiveSubstringOfTheList) {
  const std::string defaults = kDefaultExtList;
  struct Case {
    std::string list;
    std::string name;
    bool copied;
  } const cases[] = {
      {defaults, "x.c", true},    {defaults, "x.b", true},    {defaults, "x.as", true},
      {defaults, "x.i", true},    {defaults, "x.t", true},    {defaults, "x.C", false},
      {defaults, "noext", false}, {defaults, "x.cpp", false}, {".c", "a.tar.c", true},
      {".c", "a.c.tar", false},   {defaults, ".vfr", true},   {"", "x.c", false},
      {"c;h", "x.c", false},      {defaults, "x.", true},
  };
  for (const auto& c : cases) {
    FakePlatform fake;
    testing::RecordingHost h;
    h.ext_list = c.list;
    h.source = "C:\\src\\";
    fake.AddFile("C:\\src\\" + c.name, "Tag_SC");
    Collector(fake, h).Button2Click();
    EXPECT_EQ(fake.FileContent("C:\\labz\\" + c.name).has_value(), c.copied)
        << "list " << c.list << " name " << c.name;
    EXPECT_EQ(h.log.back(), kDone);
  }
}

// An empty text is contained in every file, so without a rule of its own an empty marker would
// copy the whole tree.
TEST_F(RunTest, EmptyMarkerCopiesNothingButStillReportsTheMirror) {
  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC");
  host.tag = "";
  Run("C:\\w\\src");
  EXPECT_EQ(platform.copies_attempted(), 0);
  EXPECT_EQ(host.log, (Lines{"Found files have been saved to C:\\w\\labz\\", kDone}));
}

TEST_F(RunTest, FileHoldingTheMarkerOnSeveralLinesIsCopiedOnce) {
  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC\nTag_SC\r\nTag_SC");
  Run("C:\\w\\src");
  EXPECT_EQ(platform.copies_attempted(), 1);
  // Just the two closing lines. A second attempt at the same file would be refused and add two
  // more.
  EXPECT_EQ(host.log.size(), 2u);
}

TEST_F(RunTest, SecondRunRefusesEveryEarlierCopyAndLeavesItUntouched) {
  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC first");
  platform.AddFile("C:\\w\\src\\d\\b.h", "Tag_SC");
  Run("C:\\w\\src");
  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC second");
  host.log.clear();
  Run("C:\\w\\src\\");
  // A refused copy gives two lines, the reason and then the pair of paths, and the run carries on
  // to the next file.
  EXPECT_EQ(host.log, (Lines{
                          "Error in copy: Fake: the file exists",
                          "C:\\w\\src\\a.c  to  C:\\w\\labz\\a.c",
                          "Error in copy: Fake: the file exists",
                          "C:\\w\\src\\d\\b.h  to  C:\\w\\labz\\d\\b.h",
                          "Found files have been saved to C:\\w\\labz\\",
                          kDone,
                      }));
  EXPECT_EQ(platform.FileContent("C:\\w\\labz\\a.c"), "Tag_SC first");
}

// The copy's own "path not found" used to stand in for the reason the
// directory could not be made.
TEST_F(RunTest, CopyWhoseTargetDirectoryCannotBeMadeLogsTheDirectorysReason) {
  platform.AddFile("C:\\w\\src\\d\\a.c", "Tag_SC");
  platform.AddFile("C:\\w\\src\\e\\b.c", "Tag_SC");
  // The two failures strike at different steps: d cannot be made at all, while e is made and the
  // copy into it fails. Neither stops the run.
  platform.FailCreateDirectory("C:\\w\\labz\\d", kErrorAccessDenied);
  platform.FailCopyTo("C:\\w\\labz\\e\\b.c", kErrorAccessDenied);
  Run("C:\\w\\src");
  EXPECT_EQ(host.log, (Lines{
                          "Error in copy: Fake: access is denied",
                          "C:\\w\\src\\d\\a.c  to  C:\\w\\labz\\d\\a.c",
                          "Error in copy: Fake: access is denied",
                          "C:\\w\\src\\e\\b.c  to  C:\\w\\labz\\e\\b.c",
                          "Found files have been saved to C:\\w\\labz\\",
                          kDone,
                      }));
}

// Taken for an empty directory, such an entry was passed over in silence.
TEST_F(RunTest, EntryWithUnreadableAttributesIsNamedInTheLog) {
  // With a listing that does not tell files from directories, the walk has to ask for the
  // attributes of each entry, which is where a.c fails.
  platform.ListingKnowsKinds(false);
  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC");
  platform.AddFile("C:\\w\\src\\b.c", "Tag_SC");
  platform.FailAttributes("C:\\w\\src\\a.c");
  Run("C:\\w\\src");
  EXPECT_EQ(host.log, (Lines{"Passed over \"C:\\w\\src\\a.c\": Fake: access is denied",
                             "Found files have been saved to C:\\w\\labz\\", kDone}));
  EXPECT_EQ(platform.FilesBelow("C:\\w\\labz"), Lines{"b.c"});
}

TEST_F(RunTest, StatusShowsTheFilesWhoseDrawIsZero) {
  platform.AddFile("C:\\w\\src\\a.c", "");
  platform.AddFile("C:\\w\\src\\skip.zzz", "");
  platform.AddFile("C:\\w\\src\\b.c", "");
  platform.AddFile("C:\\w\\src\\c.c", "");
  std::vector<int> draws = {0, 7, 0};
  int drawn = 0;
  // One draw per file of interest: a.c gets 0, b.c 7 and c.c 0, so a.c and c.c are shown. A fourth
  // draw would throw from at(). The closing empty status clears the panel.
  platform.SetDigits([&] { return draws.at(static_cast<std::size_t>(drawn++)); });
  Run("C:\\w\\src");
  EXPECT_EQ(drawn, 3);  // files of interest only
  EXPECT_EQ(host.statuses, (Lines{"C:\\w\\src\\a.c", "C:\\w\\src\\c.c", ""}));
}

TEST_F(RunTest, LargeFileGivesWayBetweenChunksAndIsShownWhileSearched) {
  // The marker stands at the very end, so the search has to go through all 4 MiB before it can
  // match.
  platform.AddFile("C:\\w\\src\\big.c", std::string(std::size_t{4} << 20, 'x') + "Tag_SC");
  platform.AddFile("C:\\w\\src\\small.c", "x");
  platform.SetDigits([] { return 1; });  // no file drawn for the status
  std::vector<std::size_t> statuses_at_pump;
  // Notes how many statuses had been set at each pump. A value of 1 means big.c was on show and
  // the closing empty text had not yet come.
  host.on_pump = [&] { statuses_at_pump.push_back(host.statuses.size()); };
  Run("C:\\w\\src");
  // ". .. big.c small.c", and the chunks of big.c after its first.
  EXPECT_GE(host.pumps, 4 + 60);
  EXPECT_EQ(host.statuses, (Lines{"C:\\w\\src\\big.c", ""}));
  // Shown while the search went on: pumps came after it, before the end.
  EXPECT_GT(std::count(statuses_at_pump.begin(), statuses_at_pump.end(), 1u), 30);
  EXPECT_EQ(platform.FilesBelow("C:\\w\\labz"), Lines{"big.c"});
}

TEST(MirrorRoot, IsTheSourcesSiblingNamedLabz) {
  struct Case {
    PathStyle style;
    std::string source;
    std::string mirror;
  } const cases[] = {
      {PathStyle{}, "D:\\work\\prj\\", "D:\\work\\labz\\"},
      {PathStyle{}, "D:\\prj", "D:\\\\labz\\"},
      {PathStyle{}, "D:\\", "D:\\\\labz\\"},
      {PathStyle{'/', false, false}, "/home/x/prj", "/home/x/labz/"},
      {PathStyle{'/', false, false}, "/prj/", "//labz/"},
  };
  for (const auto& c : cases) {
    FakePlatform fake(c.style);
    fake.AddDir(c.source);
    testing::RecordingHost h;
    h.source = c.source;
    Collector collector(fake, h);
    collector.Button2Click();
    EXPECT_EQ(collector.Settings().MirrorRoot, c.mirror) << "source " << c.source;
  }
}

// Taken as typed, a relative source put the mirror at the root of the
// drive, and "src\." put it inside the source tree.
TEST_F(RunTest, RelativeOrDottedSourceIsMadeAFullPathFirst) {
  platform.AddFile("C:\\work\\prj\\a.c", "Tag_SC");
  platform.SetCurrentDirectory("C:\\work");
  // Each spelling resolves to the same directory. From the second pass on, the copy of a.c is
  // refused because it already exists, yet the outcome is still kCompleted.
  for (const std::string typed : {"prj", "prj\\.", "..\\work\\prj", "C:\\work\\\\prj"}) {
    EXPECT_EQ(Run(typed), RunOutcome::kCompleted);
    EXPECT_EQ(host.source, "C:\\work\\prj\\") << typed;
    EXPECT_EQ(collector.Settings().MirrorRoot, "C:\\work\\labz\\") << typed;
  }
  EXPECT_EQ(platform.FilesBelow("C:\\work\\labz"), Lines{"a.c"});
  host.log.clear();
  Run("nope");
  // The message quotes the source as typed, not the full path it was resolved to.
  EXPECT_EQ(host.log, Lines{"\"nope\" DOESNOT Exist"});
}

// Walked, a mirror inside the source tree had every run copy the previous
// run's copies one level deeper.
TEST_F(RunTest, MirrorInsideTheSourceTreeIsNeverWalked) {
  platform.AddFile("C:\\a.c", "Tag_SC");
  platform.AddFile("C:\\LABZ\\old.c", "Tag_SC");
  Run("C:\\");
  Run("C:\\");
  // The source is the drive root, so its mirror is the existing LABZ, matched without regard to
  // case. Had it been walked, the tagged old.c would have been copied to a labz inside it.
  EXPECT_EQ(platform.FilesBelow("C:\\"), (Lines{"a.c", "LABZ\\old.c", "LABZ\\a.c"}));
  // Two closing lines from the first run, then two for the refused copy and two closing lines from
  // the second: 2 + 4 = 6.
  EXPECT_EQ(host.log.size(), 6u);  // the second run refuses a.c once
}

// An unexpected error used to leave Go! disabled until the program ended.
TEST_F(RunTest, FileErrorEndsTheRunButEnablesGoAgain) {
  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC");
  platform.AddFile("C:\\w\\src\\b.c", "Tag_SC");
  platform.AddFile("C:\\w\\src\\c.c", "Tag_SC");
  platform.FailOpen("C:\\w\\src\\b.c", kErrorSharingViolation, ShareMode::kRead);
  platform.SetDigits([] { return 0; });
  EXPECT_THROW(Run("C:\\w\\src"), FileError);
  EXPECT_EQ(host.go_changes, (std::vector<bool>{false, true}));
  EXPECT_TRUE(host.log.empty());
  // Every draw is 0, so b.c would be shown as well if its status were set before the file was
  // opened.
  EXPECT_EQ(host.statuses, Lines{"C:\\w\\src\\a.c"});  // the panel keeps its last text
  EXPECT_EQ(platform.FilesBelow("C:\\w\\labz"), Lines{"a.c"});
}

// Read ahead or not, with any number of workers, the run gives the same log,
// copies and statuses, and an error ends it at the same file with the same
// earlier copies.
// The window gives no index directory of its own: whatever it is given,
// the run keeps no index inside the source (it would collect it) or the
// mirror (it would stand there for no source), however spelled.
TEST(IndexPlace, AnIndexDirectoryInsideTheSourceOrTheMirrorIsNotUsed) {
  const struct Case {
    const char* dir;
    bool used;
  } cases[] = {{"C:\\w\\src\\idx", false},
               {"c:\\W\\SRC", false},
               {"C:\\w\\labz\\idx\\", false},
               {"C:\\w\\src\\..\\labz", false},
               {"C:\\w\\idx", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    FakePlatform platform;
    testing::RecordingHost host;
    Collector collector(platform, host);
    platform.AddFile("C:\\w\\src\\a.c", "Tag_SC");
    collector.SetIndexDirectory(c.dir, "1");
    host.source = "C:\\w\\src";
    // Asked before the run but after host.source is set, as the answer depends on the source. An
    // empty text means the directory can be used.
    EXPECT_EQ(collector.IndexDirectoryProblem().empty(), c.used);
    collector.Button2Click();
    EXPECT_EQ(collector.LastIndexUse().on, c.used);
    EXPECT_EQ(platform.FilesBelow("C:\\w\\src"), Lines{"a.c"});
    EXPECT_EQ(platform.FilesBelow("C:\\w\\labz"), Lines{"a.c"});
    // An index in use leaves exactly one file in its directory; a refused one leaves nothing
    // there.
    EXPECT_EQ(platform.FilesBelow("C:\\w\\idx").size(), c.used ? 1u : 0u);
  }
}

// Blanks, line breaks and full stops are cut from the end in whatever order they come: "Text.
// .\r\n" loses its break, stop, blank and stop, leaving "Text". Longer texts are held to 255
// characters, and a code without a text gives an empty string.
TEST(SysText, CutsTrailingBlanksBreaksAndFullStops) {
  FakePlatform platform;
  testing::RecordingHost host;
  Collector collector(platform, host);
  platform.SetErrorText(1, "Text. .\r\n");
  platform.SetErrorText(4, std::string(300, 'x'));
  EXPECT_EQ(collector.SysText(1), "Text");
  EXPECT_EQ(collector.SysText(4), std::string(255, 'x'));
  EXPECT_EQ(collector.SysText(9999), "");
}

}  // namespace
}  // namespace veltrane
