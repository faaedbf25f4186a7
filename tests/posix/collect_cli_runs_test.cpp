// veltrane-collect end to end on real temporary trees: its copies, its exit
// status, its workers and its log.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "collect_cli_fixture.h"
#include "platform/temporary_name.h"

namespace veltrane {
namespace {

using testing::CollectCli;
using testing::Result;

TEST_F(CollectCli, CollectsThenRefusesEveryEarlierCopyOnTheSecondRun) {
  Write("src/a.c", "x\nTag_SC\n");
  Write("src/d/b.txt", "Tag_SC");
  Write("src/d/build/c.c", "Tag_SC");
  Write("src/e.c", "no marker");
  const std::string mirror = Path("labz") + "/";

  Result first = Collect({Path("src")});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, (Lines{"Found files have been saved to " + mirror, "...........Done"}));
  EXPECT_EQ(Read("labz/a.c"), "x\nTag_SC\n");
  EXPECT_EQ(Read("labz/d/b.txt"), "Tag_SC");
  EXPECT_FALSE(std::filesystem::exists(Path("labz/d/build")));
  EXPECT_FALSE(std::filesystem::exists(Path("labz/e.c")));
  EXPECT_TRUE(first.err.empty()) << "status is shown on a terminal only";

  Write("src/a.c", "changed Tag_SC");
  Result second = Collect({Path("src") + "/"});
  EXPECT_EQ(second.status, 0);
  const std::string refused = std::string("Error in copy: ") + std::strerror(EEXIST);
  ASSERT_EQ(second.out.size(), 6u);
  // Listing order is the file system's: check the pairs, not their order.
  for (const std::string rel : {"a.c", "d/b.txt"}) {
    const std::string pair = Path("src/" + rel) + "  to  " + Path("labz/" + rel);
    bool found = false;
    for (std::size_t i = 0; i + 1 < 4; i += 2) {
      found |= second.out[i] == refused && second.out[i + 1] == pair;
    }
    EXPECT_TRUE(found) << pair;
  }
  EXPECT_EQ(second.out[5], "...........Done");
  EXPECT_EQ(Read("labz/a.c"), "x\nTag_SC\n");
}

TEST_F(CollectCli, ExitStatusTellsHowTheRunEnded) {
  Write("src/a.c", "Tag_SC");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string first_line;
  } const cases[] = {
      {{Path("nope")}, 1, "\"" + Path("nope") + "\" DOESNOT Exist"},
      // Whatever the index: no source is no directory inside which the
      // index could lie.
      {{""}, 1, "\"\" DOESNOT Exist"},
      {{"--no-index", ""}, 1, "\"\" DOESNOT Exist"},
      {{}, 64, ""},
      {{"--bogus", Path("src")}, 64, ""},
      {{"--tag"}, 64, ""},
      {{Path("src"), Path("src")}, 64, ""},
      {{"--help"}, 0, "usage: veltrane-collect [--ext LIST] [--tag TEXT] [--read-ahead N] SOURCE"},
  };
  for (const auto& c : cases) {
    Result r = Collect(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
    if (!c.first_line.empty()) {
      ASSERT_FALSE(r.out.empty());
      EXPECT_EQ(r.out[0], c.first_line);
    } else {
      EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
    }
  }
}

TEST_F(CollectCli, FileThatCannotBeReadEndsTheRunWithStatus2AndKeepsEarlierCopies) {
  Write("src/a/ok.c", "Tag_SC");
  ASSERT_EQ(Collect({Path("src")}).status, 0);
  std::filesystem::create_directories(Path("src/b"));
  // Reading this from offset 0 fails with EIO, even for root.
  std::filesystem::create_symlink("/proc/self/mem", Path("src/b/bad.c"));
  Result r = Collect({Path("src")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(Path("src/b/bad.c")), std::string::npos) << r.err;
  EXPECT_EQ(Read("labz/a/ok.c"), "Tag_SC");
}

// However many workers read ahead, a run over a hostile tree logs, copies
// and ends exactly as the walk alone does.
TEST_F(CollectCli, AnyNumberOfWorkersGivesTheWalksOwnLogAndCopies) {
  for (int d = 0; d < 12; ++d) {
    const std::string dir = "src/d" + std::to_string(d) + "/e/";
    for (int f = 0; f < 6; ++f) {
      Write(dir + "f" + std::to_string(f) + ".c", (d + f) % 3 ? "plain" : "Tag_SC");
    }
  }
  std::filesystem::create_symlink("..", Path("src/d3/e/up"));               // a loop
  std::filesystem::create_symlink(Path("nowhere"), Path("src/d4/gone.c"));  // dangling
  ASSERT_EQ(::mkfifo(Path("src/d5/pipe.c").c_str(), 0600), 0);
  Write("src/d6/build/skipped.c", "Tag_SC");
  std::string first;
  for (const char* workers : {"0", "1", "8", ""}) {
    std::filesystem::remove_all(Path("labz"));
    std::vector<std::string> args = {Path("src")};
    if (*workers) args = {"--read-ahead", workers, Path("src")};
    const Result r = Collect(args);
    EXPECT_EQ(r.status, 0) << workers << r.err;
    if (first.empty()) {
      first = r.out_bytes;
      EXPECT_TRUE(Has(r.out, "Passed over \"" + Path("src/d5/pipe.c") + "\": not a disk file"));
    } else {
      EXPECT_EQ(r.out_bytes, first) << "--read-ahead " << workers;
    }
  }
}

// A log that cannot reach standard output is a failed run: a full disk or
// a closed pipe ends it with status 2 and a word on standard error, never
// with 0, nor by SIGPIPE in the middle of a copy; no copy is left half made.
TEST_F(CollectCli, ALogThatCannotBeWrittenFailsTheRun) {
  Write("src/a.c", "Tag_SC");
  Write("src/big.c", "Tag_SC " + std::string(std::size_t{20} << 20, 'x'));
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "a full disk" : "a closed pipe");
    std::filesystem::remove_all(Path("labz"));
    int ends[2] = {-1, -1};
    if (full) {
      stdout_fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else {
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      ::close(ends[0]);
      stdout_fd = ends[1];
    }
    ASSERT_GE(stdout_fd, 0);
    // Twice: the second run's first line (a refused copy) fails too.
    for (int run = 0; run < 2; ++run) {
      const Result r = Collect({"--no-index", Path("src")});
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, std::string("veltrane-collect: cannot write the log to standard output: ") +
                           std::strerror(full ? ENOSPC : EPIPE) + "\n");
      for (const auto& e : std::filesystem::directory_iterator(Path("labz"))) {
        EXPECT_FALSE(IsOwnTemporaryName(e.path().filename().string())) << e.path();
      }
    }
    ::close(stdout_fd);
    stdout_fd = -1;
  }
}

}  // namespace
}  // namespace veltrane
