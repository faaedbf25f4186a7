// Hostile trees and failing steps on the fake platform: every run ends,
// the mirror never holds a partial copy, and every entry the walk would
// have examined is either examined or named in the log.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/collector.h"
#include "platform/fake/fake_platform.h"
#include "platform/temporary_name.h"
#include "tests/support/fake_run.h"
#include "tests/support/recording_host.h"

namespace veltrane {
namespace {

using Lines = std::vector<std::string>;

const std::string kSaved = "Found files have been saved to C:\\w\\labz\\";
const std::string kDone = "...........Done";

class WalkFaultTest : public ::testing::Test, protected testing::FakeRun {
 protected:
  using FakeRun::Run;  // not the test's own
};

// Two links to "." doubled the walk at every level and never ended.
TEST_F(WalkFaultTest, LinksBackIntoTheWalkAreNotFollowed) {
  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC");
  platform.AddLink("C:\\w\\src\\l1", "C:\\w\\src");
  platform.AddLink("C:\\w\\src\\d\\up", "C:\\w\\src");
  platform.AddFile("C:\\w\\src\\d\\b.c", "Tag_SC");
  Run();
  EXPECT_EQ(host.log, (Lines{
                          "Passed over \"C:\\w\\src\\l1\": it leads back to \"C:\\w\\src\\\"",
                          "Passed over \"C:\\w\\src\\d\\up\": it leads back to \"C:\\w\\src\\\"",
                          kSaved,
                          kDone,
                      }));
  EXPECT_EQ(platform.FilesBelow("C:\\w\\labz"), (Lines{"a.c", "d\\b.c"}));
}

// Through a link to the source's parent, the walk reached the source and
// the mirror again as ordinary directories and copied copies.
TEST_F(WalkFaultTest, BelowALinkEveryDirectoryIsCheckedAgainstTheWalkAndTheMirror) {
  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC");
  platform.AddFile("C:\\w\\labz\\old.c", "Tag_SC");
  platform.AddFile("C:\\w\\other\\o.c", "Tag_SC");
  platform.AddLink("C:\\w\\src\\up", "C:\\w");
  Run();
  EXPECT_EQ(host.log,
            (Lines{
                "Passed over \"C:\\w\\src\\up\\src\": it leads back to \"C:\\w\\src\\\"",
                "Passed over \"C:\\w\\src\\up\\labz\": it leads back to \"C:\\w\\labz\\\"",
                kSaved,
                kDone,
            }));
  EXPECT_EQ(platform.FilesBelow("C:\\w\\labz"), (Lines{"old.c", "a.c", "up\\other\\o.c"}));
}

TEST_F(WalkFaultTest, ALinkToTheMirrorIsNotFollowed) {
  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC");
  platform.AddDir("C:\\w\\labz");
  platform.AddLink("C:\\w\\src\\m", "C:\\w\\labz");
  Run();
  Run();
  EXPECT_EQ(host.log[0], "Passed over \"C:\\w\\src\\m\": it leads back to \"C:\\w\\labz\\\"");
  EXPECT_EQ(platform.FilesBelow("C:\\w\\labz"), Lines{"a.c"});
}

// A best-fit conversion turned a fullwidth name into "..\..", which led
// the walk out of the source tree; names that did not convert were taken
// for empty directories.
TEST_F(WalkFaultTest, NamesThatDoNotLeadBackToTheirEntryAreNamedNotJoined) {
  platform.SetErrorText(kErrorInvalidName, "Fake: bad name.");
  platform.SetErrorText(kErrorNoUnicodeTranslation, "Fake: no mapping.");
  platform.AddFile("C:\\w\\secret.c", "Tag_SC");
  platform.AddFile("C:\\w\\src\\fw\\x.c", "Tag_SC");
  platform.SetListedName("C:\\w\\src\\fw", "..\\..");
  platform.AddFile("C:\\w\\src\\u1.c", "Tag_SC");
  platform.SetNameError("C:\\w\\src\\u1.c", kErrorNoUnicodeTranslation);
  platform.AddFile("C:\\w\\src\\u2.o", "Tag_SC");  // of no interest: nothing to say
  platform.SetNameError("C:\\w\\src\\u2.o", kErrorNoUnicodeTranslation);
  platform.AddFile("C:\\w\\src\\ud\\y.c", "Tag_SC");
  platform.SetNameError("C:\\w\\src\\ud", kErrorNoUnicodeTranslation);
  platform.AddFile("C:\\w\\src\\ok.c", "Tag_SC");
  Run();
  EXPECT_EQ(host.log, (Lines{
                          "Passed over \"C:\\w\\src\\..\\..\": Fake: bad name",
                          "Passed over \"C:\\w\\src\\u1.c\": Fake: no mapping",
                          "Passed over \"C:\\w\\src\\ud\": Fake: no mapping",
                          kSaved,
                          kDone,
                      }));
  EXPECT_EQ(platform.FilesBelow("C:\\w\\labz"), Lines{"ok.c"});
}

// An unlistable directory was passed over in silence.
TEST_F(WalkFaultTest, DirectoriesThatCannotBeListedAreNamed) {
  platform.AddFile("C:\\w\\src\\locked\\a.c", "Tag_SC");
  platform.AddFile("C:\\w\\src\\cut\\b.c", "Tag_SC");
  platform.AddFile("C:\\w\\src\\cut\\c.c", "Tag_SC");
  platform.FailList("C:\\w\\src\\locked\\", kErrorAccessDenied);
  platform.FailList("C:\\w\\src\\cut\\", kErrorAccessDenied, 3);  // ".", "..", b.c
  Run();
  EXPECT_EQ(host.log, (Lines{
                          "Passed over \"C:\\w\\src\\locked\\\": Fake: access is denied",
                          "Passed over \"C:\\w\\src\\cut\\\": Fake: access is denied",
                          kSaved,
                          kDone,
                      }));
  EXPECT_EQ(platform.FilesBelow("C:\\w\\labz"), Lines{"cut\\b.c"});
}

// Every level of a deep tree kept its listing open, until the process ran
// out of handles and the rest was passed over in silence.
TEST_F(WalkFaultTest, ADeepTreeHoldsOneListingOpenAtATime) {
  std::string dir = "C:\\w\\src";
  for (int i = 0; i < 40; ++i) dir += "\\d";
  platform.AddFile(dir + "\\a.c", "Tag_SC");
  Run();
  EXPECT_EQ(platform.most_open_listings(), 1);
  EXPECT_EQ(platform.FilesBelow("C:\\w\\labz").size(), 1u);
}

// A pipe swapped in for a file of interest hung the run.
TEST_F(WalkFaultTest, FilesOfInterestThatAreNoDiskFilesAreNamed) {
  platform.AddFile("C:\\w\\src\\fifo.c", "");
  platform.SetKind("C:\\w\\src\\fifo.c", EntryKind::kOther);
  platform.AddFile("C:\\w\\src\\fifo.o", "");
  platform.SetKind("C:\\w\\src\\fifo.o", EntryKind::kOther);
  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC");
  Run();
  EXPECT_EQ(host.log,
            (Lines{"Passed over \"C:\\w\\src\\fifo.c\": not a disk file", kSaved, kDone}));
}

// Kinds are taken from the listing; what changed since must give what
// asking by path at that moment would have given.
TEST_F(WalkFaultTest, EntriesThatChangeAfterTheListingAreTakenAsTheyAreNow) {
  platform.AddFile("C:\\w\\src\\a.c", "");
  platform.AddFile("C:\\w\\src\\gone.c", "Tag_SC");
  platform.AddFile("C:\\w\\src\\now_dir.c", "Tag_SC");
  host.on_pump = [&] {
    if (host.pumps != 3) return;  // after ".", "..", a.c
    platform.Remove("C:\\w\\src\\gone.c");
    platform.Remove("C:\\w\\src\\now_dir.c");
    platform.AddFile("C:\\w\\src\\now_dir.c\\in.h", "Tag_SC");
  };
  Run();
  EXPECT_EQ(host.log, (Lines{"Passed over \"C:\\w\\src\\gone.c\": Fake: the file is not there",
                             kSaved, kDone}));
  EXPECT_EQ(platform.FilesBelow("C:\\w\\labz"), Lines{"now_dir.c\\in.h"});
}

// A partial copy used to stay under its final name and be refused as an
// existing file by every later run; then the sweep of its temporaries took
// whatever looked like one.
TEST_F(WalkFaultTest, OnlyTheProgramsOwnLeftoversAreSweptAndEachRemovalIsLogged) {
  const std::string killed = TemporaryName(1);    // beside a copy that goes ahead
  const std::string refused = TemporaryName(2);   // beside a refused copy
  const std::string lonely = TemporaryName(3);    // where no copy goes at all
  const std::string held = TemporaryName(4);      // another run's live copy
  const std::string sourced = TemporaryName(5);   // a source bears this name
  const std::string unlisted = TemporaryName(6);  // its source cannot be listed
  host.ext_list = ".c;.partial";
  platform.AddFile("C:\\w\\src\\d\\a.c", "Tag_SC");
  platform.AddFile("C:\\w\\src\\e\\b.c", "Tag_SC");
  platform.AddFile("C:\\w\\src\\f\\" + sourced, "Tag_SC");
  platform.AddFile("C:\\w\\src\\f\\~vtn-x.partial", "Tag_SC");
  platform.AddDir("C:\\w\\src\\locked");
  platform.FailList("C:\\w\\src\\locked\\", kErrorAccessDenied);
  platform.AddFile("C:\\w\\labz\\d\\" + killed, "half");
  platform.AddFile("C:\\w\\labz\\d\\~vtn-1f.partial", "the user's");
  platform.AddFile("C:\\w\\labz\\d\\" + held, "being written");
  platform.HoldTemporary("C:\\w\\labz\\d\\" + held);
  platform.AddFile("C:\\w\\labz\\e\\b.c", "Tag_SC");
  platform.AddFile("C:\\w\\labz\\e\\" + refused, "half");
  platform.AddFile("C:\\w\\labz\\g\\h\\" + lonely, "half");
  platform.AddFile("C:\\w\\labz\\f\\" + sourced, "Tag_SC");
  platform.AddFile("C:\\w\\labz\\locked\\" + unlisted, "half");
  platform.AddLink("C:\\w\\labz\\link", "C:\\w\\src");
  Run();
  EXPECT_EQ(
      host.log,
      (Lines{"Removed an interrupted copy: C:\\w\\labz\\d\\" + killed,
             "Removed an interrupted copy: C:\\w\\labz\\e\\" + refused,
             "Error in copy: Fake: the file exists", "C:\\w\\src\\e\\b.c  to  C:\\w\\labz\\e\\b.c",
             "Error in copy: Fake: the file exists",
             "C:\\w\\src\\f\\" + sourced + "  to  C:\\w\\labz\\f\\" + sourced,
             "Passed over \"C:\\w\\src\\locked\\\": Fake: access is denied",
             "Removed an interrupted copy: C:\\w\\labz\\g\\h\\" + lonely, kSaved, kDone}));
  EXPECT_EQ(platform.FilesBelow("C:\\w\\labz"),
            (Lines{"d\\~vtn-1f.partial", "d\\" + held, "d\\a.c", "e\\b.c", "f\\" + sourced,
                   "f\\~vtn-x.partial", "locked\\" + unlisted}));
}

// The mirror reached by a way the walk does not see as a link (the mirror's
// own name a link into the source, as a mount would be) is never walked,
// nor a source inside the mirror: runs do not copy copies ever deeper.
TEST(WalkMirror, TheMirrorIsNeverWalkedHoweverItIsReached) {
  struct Case {
    const char* what;
    const char* mirror_leads_to;
    Lines log;
  };
  const Case cases[] = {
      // The copy an earlier run made through the link stands in the source
      // (the fake makes nothing through a link).
      {"the mirror a link into the source",
       "C:\\w\\src\\z",
       {"Error in copy: Fake: the path is not there",
        "C:\\w\\src\\a\\one.c  to  C:\\w\\labz\\a\\one.c",
        "Passed over \"C:\\w\\src\\z\": it leads back to \"C:\\w\\labz\\\"", kSaved, kDone}},
      {"the source inside the mirror",
       "C:\\w",
       {"Passed over \"C:\\w\\src\\\": it lies inside the mirror \"C:\\w\\labz\\\"", kSaved,
        kDone}},
  };
  for (const Case& c : cases) {
    for (const int threads : {0, 4}) {
      SCOPED_TRACE(std::string(c.what) + ", read-ahead " + std::to_string(threads));
      FakePlatform platform;
      platform.AddFile("C:\\w\\src\\a\\one.c", "Tag_SC");
      platform.AddFile("C:\\w\\src\\z\\a\\one.c", "Tag_SC");
      platform.AddLink("C:\\w\\labz", c.mirror_leads_to);
      for (int run = 0; run < 2; ++run) {
        testing::RecordingHost host;
        Collector collector(platform, host);
        collector.SetReadAheadThreads(threads);
        host.source = "C:\\w\\src";
        collector.Button2Click();
        EXPECT_EQ(host.log, c.log);
      }
      EXPECT_EQ(platform.FilesBelow("C:\\w\\src"), (Lines{"a\\one.c", "z\\a\\one.c"}));
    }
  }
}

// A worker's answer is older than the walk's own: a tagged file that has
// become a directory since is walked as the walk itself would find it;
// also when it became one after its examination, before its copy (made on
// the copier's thread where there are workers, and the directory entered
// once the copy is delivered).
TEST_F(WalkFaultTest, ATaggedFileThatBecameADirectoryIsWalked) {
  for (const bool at_copy : {false, true}) {
    for (int threads : {0, 1, 8, -1}) {
      FakePlatform tree;
      testing::RecordingHost h;
      Collector c(tree, h);
      c.SetReadAheadThreads(threads);
      tree.AddFile("C:\\w\\src\\w.c", "Tag_SC");
      const auto become_directory = [&] {
        tree.Remove("C:\\w\\src\\w.c");
        tree.AddFile("C:\\w\\src\\w.c\\in.h", "Tag_SC");
      };
      if (at_copy) {
        tree.OnCopy("C:\\w\\src\\w.c", become_directory);
      } else {
        tree.OnOpen("C:\\w\\src\\w.c", become_directory);
      }
      h.source = "C:\\w\\src";
      c.Button2Click();
      EXPECT_EQ(h.log, (Lines{kSaved, kDone})) << threads << " " << at_copy;
      EXPECT_EQ(tree.FilesBelow("C:\\w\\labz"), Lines{"w.c\\in.h"}) << threads << " " << at_copy;
    }
  }
}

// Names are the user's: one holding line breaks or escapes must not forge
// a line of the log, nor reach a terminal raw, and one holding a word of a
// line's form ("{TO}") is no part of the form.
TEST_F(WalkFaultTest, NamesAreShownEscapedInEveryLine) {
  const std::string name = "x\n...........Done\n\x1B[2J{TO}.c";
  const std::string shown = "x\\x0A...........Done\\x0A\\x1B[2J{TO}.c";
  platform.AddFile("C:\\w\\src\\" + name, "Tag_SC");
  platform.AddFile("C:\\w\\labz\\" + name, "earlier");
  platform.AddDir("C:\\w\\src\\d\r{REASON}");
  platform.FailList("C:\\w\\src\\d\r{REASON}\\", kErrorAccessDenied);
  int draw = 0;
  platform.SetDigits([&] { return draw++; });
  Run();
  EXPECT_EQ(host.log, (Lines{"Error in copy: Fake: the file exists",
                             "C:\\w\\src\\" + shown + "  to  C:\\w\\labz\\" + shown,
                             "Passed over \"C:\\w\\src\\d\\x0D{REASON}\\\": Fake: access is denied",
                             kSaved, kDone}));
  EXPECT_EQ(host.statuses, (Lines{"C:\\w\\src\\" + shown, ""}));
}

// Ctrl+C reaches the run through the host's event pump, also between the
// chunks of a long copy: the run ends there and no partial copy stays.
// With workers the copies are made on a thread of their own: the one under
// way is given up between its chunks all the same, and those queued behind
// it are never begun.
TEST_F(WalkFaultTest, AStoppedRunEndsMidCopyLeavingNothingPartial) {
  for (const int read_ahead : {0, 1, 8, -1}) {
    FakePlatform fake;
    testing::RecordingHost h;
    h.source = "C:\\w\\src";
    Collector run(fake, h);
    run.SetReadAheadThreads(read_ahead);
    fake.AddFile("C:\\w\\src\\a.c", "Tag_SC");
    fake.AddFile("C:\\w\\src\\big.c", "Tag_SC" + std::string(1 << 20, 'x'));
    for (const char* name : {"m.c", "n.c", "z.c"}) {
      fake.AddFile(std::string("C:\\w\\src\\") + name, "Tag_SC");
    }
    const std::thread::id run_thread = std::this_thread::get_id();
    std::atomic<bool> last_opened{false}, stop{false}, stopped{false};
    fake.OnOpen("C:\\w\\src\\z.c", [&] { last_opened = true; });
    fake.OnCopy("C:\\w\\src\\big.c", [&] {
      // The copier's copy: stopped once the walk has queued what follows.
      if (std::this_thread::get_id() != run_thread) {
        for (int i = 0; i < 500 && !last_opened; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      stop = true;
      for (int i = 0; i < 500 && !stopped && std::this_thread::get_id() != run_thread; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    h.on_pump = [&] {
      if (!stop) return;
      stopped = true;
      throw RunStopped();
    };
    EXPECT_THROW(run.Button2Click(), RunStopped) << read_ahead;
    EXPECT_EQ(fake.FilesBelow("C:\\w\\labz"), Lines{"a.c"}) << read_ahead;
    EXPECT_EQ(h.log, Lines{}) << read_ahead;
    EXPECT_TRUE(h.go_enabled) << read_ahead;
  }
}

// A marker with a line break is searched streaming, read ahead or not: it
// can stand in a UTF-16 text only, as ANSI lines hold no break.
TEST_F(WalkFaultTest, AMarkerWithALineBreakMatchesUtf16TextOnly) {
  const std::string utf16("\xFF\xFEx\0\r\0\n\0y\0", 10);
  for (int threads : {0, 1}) {
    FakePlatform tree;
    testing::RecordingHost h;
    Collector c(tree, h);
    c.SetReadAheadThreads(threads);
    tree.AddFile("C:\\w\\src\\ansi.txt", "x\r\ny");
    tree.AddFile("C:\\w\\src\\wide.txt", utf16);
    h.source = "C:\\w\\src";
    h.tag = "x\r\ny";
    c.Button2Click();
    EXPECT_EQ(tree.FilesBelow("C:\\w\\labz"), Lines{"wide.txt"}) << threads;
  }
}

TEST_F(WalkFaultTest, EachMirrorDirectoryIsMadeOnceARun) {
  for (const char* name : {"a.c", "b.c", "c.h", "d\\e.c", "d\\f.c"}) {
    platform.AddFile(std::string("C:\\w\\src\\") + name, "Tag_SC");
  }
  Run();
  EXPECT_EQ(platform.directories_created(), 2);
  EXPECT_EQ(platform.FilesBelow("C:\\w\\labz").size(), 5u);
}

// Kinds come from the listing: apart from the source check, nothing is
// asked by path, and each file of interest is opened once.
TEST_F(WalkFaultTest, OneOpenPerFileAndNoAttributesByPath) {
  platform.AddFile("C:\\w\\src\\a.c", "Tag_SC");
  platform.AddFile("C:\\w\\src\\d\\b.h", "none");
  platform.AddFile("C:\\w\\src\\d\\c.o", "Tag_SC");
  Run();
  EXPECT_EQ(platform.attribute_reads(), 1);
  EXPECT_EQ(platform.opens(), 2);
}

}  // namespace
}  // namespace veltrane
