// veltrane-collect end to end: its index, which has a re-run open only what
// changed, asking the share for a file's facts.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "collect_cli_fixture.h"

namespace veltrane {
namespace {

using testing::CollectCli;
using testing::Result;

// The index on real files: what the system says of a file decides whether
// it is opened again; the log and the mirror are those of a run without
// the index from the same mirror.
TEST_F(CollectCli, ReRunWithTheIndexOpensOnlyWhatChangedAndLogsAsWithout) {
  Write("src/a.c", "Tag_SC a");
  Write("src/d/b.h", "plain b");
  Write("src/d/c.txt", "plain c");
  // Files changed within two seconds of a run are not recorded by it.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  const std::string index = Path("cache/index");
  const auto run = [&](const char* opened) {
    namespace fs = std::filesystem;
    fs::remove_all(Path("before"));
    if (fs::exists(Path("labz")))
      fs::copy(Path("labz"), Path("before"), fs::copy_options::recursive);
    const Result with = Collect({"--summary", "--index-dir", index, Path("src")});
    EXPECT_EQ(with.status, 0) << with.err;
    if (*opened) {
      EXPECT_NE(with.err.find(opened), std::string::npos) << with.err;
    }
    const Lines mirror = Listing("labz");
    fs::remove_all(Path("labz"));
    if (fs::exists(Path("before"))) fs::rename(Path("before"), Path("labz"));
    const Result without = Collect({"--no-index", Path("src")});
    EXPECT_EQ(with.out_bytes, without.out_bytes);
    Lines contents, expected;
    for (const auto& rel : {"labz/a.c", "labz/d/b.h", "labz/d/c.txt"}) {
      contents.push_back(fs::exists(Path(rel)) ? Read(rel) : "-");
    }
    EXPECT_EQ(mirror.size(), Listing("labz").size());
    return contents;
  };
  run("index 0 answered, 3 opened");
  EXPECT_EQ(run("index 3 answered, 0 opened"), (Lines{"Tag_SC a", "-", "-"}));

  // The same size, the old time set back: the change time still tells.
  Change("src/d/b.h", "Tag_SC!");
  EXPECT_EQ(run("index 2 answered, 1 opened"), (Lines{"Tag_SC a", "Tag_SC!", "-"}));

  // A same-size edit in the same second as the run before.
  Write("src/d/c.txt", "plain C");
  run("");
  Write("src/d/c.txt", "Tag_SC!");
  EXPECT_EQ(run(""), (Lines{"Tag_SC a", "Tag_SC!", "Tag_SC!"}));

  const auto files = std::filesystem::directory_iterator(index);
  EXPECT_EQ(std::distance(begin(files), end(files)), 1);
}

// A file share keeps a file's attributes for a while (NFS up to a minute,
// as this one is told to): a file changed on the server side soon after a
// run looked unchanged to the index, which answered for it.
TEST_F(CollectCli, TheIndexAsksTheShareNotTheKernelsCopyOfAFilesFacts) {
  const std::string share_fs = VELTRANE_SHARE_FS_EXE;
  if (share_fs.empty()) GTEST_SKIP() << "bench/share_fs was not built: libfuse3 is missing";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no FUSE here: /dev/fuse is missing";
  Write("backing/src/a.c", "plain a");
  Write("backing/src/b.c", "plain b");
  std::filesystem::create_directories(Path("mnt"));
  // Files changed within two seconds of a run are not recorded by it.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));

  std::vector<std::string> args = {share_fs,        "0",         Path("counts"),
                                   Path("backing"), Path("mnt"), "60"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t share = 0;
  posix_spawn_file_actions_t log;
  posix_spawn_file_actions_init(&log);
  for (const int fd : {1, 2}) {
    posix_spawn_file_actions_addopen(&log, fd, Path("share.log").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  ASSERT_EQ(posix_spawn(&share, argv[0], &log, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&log);
  struct stat parent {};
  struct stat mounted {};
  ::stat(root_.c_str(), &parent);
  for (int i = 0;
       i < 200 && (::stat(Path("mnt").c_str(), &mounted) != 0 || mounted.st_dev == parent.st_dev);
       ++i) {
    usleep(50000);
  }
  const bool up = mounted.st_dev != parent.st_dev;
  if (!up) {
    kill(share, SIGTERM);
    waitpid(share, nullptr, 0);
    GTEST_SKIP() << "the share could not be mounted here (no FUSE mounts allowed)";
  }
  const std::vector<std::string> run = {"--summary", "--index-dir", Path("cache"), Path("mnt/src")};
  const Result first = Collect(run);
  // Answered by the index: nothing read, so the kernel keeps what this run
  // was told of the files.
  const Result second = Collect(run);
  // Changed on the server's side, the same size, while it keeps that.
  Write("backing/src/a.c", "Tag_SC!");
  const Result third = Collect(run);
  const std::string copy = Read("backing/labz/a.c");

  std::vector<std::string> unmount = {"fusermount3", "-u", Path("mnt")};
  std::vector<char*> uargv;
  for (auto& a : unmount) uargv.push_back(a.data());
  uargv.push_back(nullptr);
  pid_t fusermount = 0;
  if (posix_spawnp(&fusermount, "fusermount3", nullptr, nullptr, uargv.data(), environ) == 0) {
    waitpid(fusermount, nullptr, 0);
  }
  int status = 0;
  waitpid(share, &status, 0);

  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find("index 0 answered, 2 opened"), std::string::npos) << first.err;
  EXPECT_NE(second.err.find("index 2 answered, 0 opened"), std::string::npos) << second.err;
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_NE(third.err.find("index 1 answered, 1 opened"), std::string::npos) << third.err;
  EXPECT_EQ(copy, "Tag_SC!");
}

}  // namespace
}  // namespace veltrane
