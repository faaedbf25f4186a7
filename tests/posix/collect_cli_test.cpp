// veltrane-collect end to end on real temporary trees.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "temp_dir.h"

extern char** environ;

namespace veltrane {
namespace {

struct Result {
  int status = -1;
  std::vector<std::string> out;
  std::string err;
};

class CollectCli : public testing::TempDirTest {
 protected:
  Result Collect(std::vector<std::string> args) {
    args.insert(args.begin(), VELTRANE_COLLECT_EXE);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, Path("out.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, Path("err.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Result r;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // A run that blocks (on a FIFO, say) fails the test instead of hanging it.
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
      if (waited == 20000) {
        ADD_FAILURE() << "veltrane-collect did not end: " << ::testing::PrintToString(args);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      usleep(1000);
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(Read("out.log"));
    for (std::string line; std::getline(lines, line);) r.out.push_back(line);
    r.err = Read("err.log");
    return r;
  }

  using Lines = std::vector<std::string>;

  static bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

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

TEST_F(CollectCli, OptionsStandForTheBoxes) {
  Write("src/a.q", "MARK");
  Write("src/b.c", "Tag_SC");
  EXPECT_EQ(Collect({"--ext", ".q", "--tag", "MARK", Path("src")}).status, 0);
  EXPECT_EQ(Read("labz/a.q"), "MARK");
  EXPECT_FALSE(std::filesystem::exists(Path("labz/b.c")));
  Result empty = Collect({"--tag", "", Path("src")});
  EXPECT_EQ(empty.status, 0);
  EXPECT_FALSE(std::filesystem::exists(Path("labz/b.c")));
}

TEST_F(CollectCli, ExitStatusTellsHowTheRunEnded) {
  Write("src/a.c", "Tag_SC");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string first_line;
  } const cases[] = {
      {{Path("nope")}, 1, "\"" + Path("nope") + "\" DOESNOT Exist"},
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

TEST_F(CollectCli, PassesOverWhatIsNoDiskFileOrLeadsBackWithoutBlocking) {
  Write("src/a.c", "Tag_SC");
  Write("src/d/b.c", "Tag_SC");
  ASSERT_EQ(mkfifo(Path("src/d/pipe.c").c_str(), 0600), 0);
  std::filesystem::create_symlink(Path("src"), Path("src/d/up"));
  Result r = Collect({Path("src")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "Passed over \"" + Path("src/d/pipe.c") + "\": not a disk file"));
  // The loop is caught on real inodes; the line's wording is the engine tests' to pin.
  const std::string loop =
      "\"" + Path("src/d/up") + "\": it leads back to \"" + Path("src") + "/\"";
  EXPECT_EQ(std::count_if(r.out.begin(), r.out.end(),
                          [&](const std::string& line) {
                            return line.rfind("Passed over ", 0) == 0 && line.ends_with(loop);
                          }),
            1)
      << ::testing::PrintToString(r.out);
  EXPECT_EQ(Read("labz/a.c"), "Tag_SC");
  EXPECT_EQ(Read("labz/d/b.c"), "Tag_SC");
  EXPECT_FALSE(std::filesystem::exists(Path("labz/d/pipe.c")));
  EXPECT_FALSE(std::filesystem::exists(Path("labz/d/up")));
}

TEST_F(CollectCli, ParentStepAfterALinkWalksTheDirectoryTheKernelReaches) {
  Write("real/src/k.c", "Tag_SC");
  Write("src/l.c", "Tag_SC");  // where a lexical ".." would lead instead
  std::filesystem::create_directories(Path("real/inner"));
  std::filesystem::create_symlink(Path("real/inner"), Path("link"));
  char* resolved = realpath(Path("real").c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string real = resolved;
  std::free(resolved);

  Result r = Collect({Path("link/../src")});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out[0], "Found files have been saved to " + real + "/labz/");
  EXPECT_EQ(Read("real/labz/k.c"), "Tag_SC");
  EXPECT_FALSE(std::filesystem::exists(Path("labz")));
}

TEST_F(CollectCli, LeftoversOfAKilledRunGoWhereTheNextRunCopies) {
  Write("src/a.c", "Tag_SC");
  Write("src/d/b.c", "Tag_SC");
  ASSERT_EQ(Collect({Path("src")}).status, 0);
  Write("labz/~vtn-1-2-3.partial", "half a copy");
  Write("labz/d/~vtn-4-5-6.partial", "half a copy");
  Write("src/c.c", "Tag_SC");

  Result r = Collect({Path("src")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read("labz/c.c"), "Tag_SC");
  EXPECT_FALSE(std::filesystem::exists(Path("labz/~vtn-1-2-3.partial")));
  // Every copy into labz/d was refused: nothing there was touched.
  EXPECT_TRUE(std::filesystem::exists(Path("labz/d/~vtn-4-5-6.partial")));
}

}  // namespace
}  // namespace veltrane
