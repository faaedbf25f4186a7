// Trees at the system's limits, walked on real files through the POSIX
// layer: deeper than the process may hold directories open, and longer
// than the longest path the system takes.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "descriptor_limit.h"
#include "engine/collector.h"
#include "temp_dir.h"
#include "tests/support/recording_host.h"

namespace veltrane {
namespace {

// Removes what `name` in `dir` holds through descriptors, so no path is
// ever longer than one name.
void RemoveAt(int dir, const char* name) {
  const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    DIR* listing = ::fdopendir(fd);
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(listing)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        names.emplace_back(e->d_name);
      }
    }
    for (const auto& n : names) RemoveAt(::dirfd(listing), n.c_str());
    ::closedir(listing);
    ::unlinkat(dir, name, AT_REMOVEDIR);
  } else {
    ::unlinkat(dir, name, 0);
  }
}

class HostileTree : public testing::TempDirTest {
 protected:
  void TearDown() override {
    const int root = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    RemoveAt(root, "src");
    RemoveAt(root, "labz");
    ::close(root);
    TempDirTest::TearDown();
  }

  // Makes `levels` nested directories named `name` below src and a tagged
  // file at the bottom; gives the file's path.
  std::string MakeDeep(int levels, const std::string& name) {
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string path = root_.string();
    for (int i = 0; i <= levels; ++i) {
      const std::string element = i == 0 ? "src" : name;
      EXPECT_EQ(::mkdirat(fd, element.c_str(), 0755), 0) << std::strerror(errno);
      const int next = ::openat(fd, element.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
      path += "/" + element;
    }
    const int file = ::openat(fd, "a.c", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_EQ(::write(file, "Tag_SC", 6), 6);
    ::close(file);
    ::close(fd);
    return path + "/a.c";
  }

  std::vector<std::string> Run(int workers = kDefaultReadAheadThreads) {
    testing::RecordingHost host;
    host.source = Path("src");
    Collector collector(SystemPlatform(), host);
    collector.SetReadAheadThreads(workers);
    collector.Button2Click();
    return host.log;
  }

  // Runs with the descriptor limit at `most`.
  std::vector<std::string> RunWithin(rlim_t most, int workers = kDefaultReadAheadThreads) {
    const testing::DescriptorLimit limit(most);
    EXPECT_TRUE(limit.Set());
    return Run(workers);
  }
};

// Each level kept its listing open, so a tree deeper than the process's
// descriptor limit was passed over in silence below that depth.
TEST_F(HostileTree, ATreeDeeperThanTheDescriptorLimitIsWalkedToTheBottom) {
  MakeDeep(300, "d");
  const auto log = RunWithin(64);
  EXPECT_EQ(log.size(), 2u) << log.front();
  std::string rel = "labz";
  for (int i = 0; i < 300; ++i) rel += "/d";
  EXPECT_EQ(Read(rel + "/a.c"), "Tag_SC");
}

// Many workers may each hold a batch of files open ahead of reading them:
// under a low descriptor limit they hold none, rather than leave the run
// unable to open the file it must read next.
TEST_F(HostileTree, ManyWorkersUnderALowDescriptorLimitStillOpenEveryFile) {
  for (int i = 0; i < 600; ++i) {
    Write("src/f" + std::to_string(i) + ".c", i % 100 ? "x" : "Tag_SC");
  }
  EXPECT_EQ(RunWithin(48, 16),
            (std::vector<std::string>{"Found files have been saved to " + Path("labz") + "/",
                                      "...........Done"}));
  EXPECT_EQ(Read("labz/f500.c"), "Tag_SC");
}

// Below the longest path the system takes, files were skipped in silence.
TEST_F(HostileTree, WhatLiesBeyondTheLongestPathIsNamedInTheLog) {
  const std::string name(200, 'n');
  MakeDeep(22, name);  // about 4,500 bytes
  const auto log = Run();
  ASSERT_EQ(log.size(), 3u);
  const std::string reason = std::string("\": ") + std::strerror(ENAMETOOLONG);
  EXPECT_EQ(log[0].rfind("Passed over \"" + Path("src") + "/" + name, 0), 0u) << log[0];
  EXPECT_EQ(log[0].substr(log[0].size() - reason.size()), reason) << log[0];
}

// Workers hold descriptors the walk needs for its own opens and copies:
// at a limit where a run without workers completes, a run with them ended
// on "Too many open files" at a different file each time, or logged copies
// failed that the walk alone made.
TEST_F(HostileTree, AtAnyLimitWorkersChangeNeitherTheLogNorTheCopies) {
  for (int d = 0; d < 8; ++d) {
    for (int f = 0; f < 12; ++f) {
      Write("src/d" + std::to_string(d) + "/f" + std::to_string(f) + ".c",
            (d + f) % 3 ? "plain" : "Tag_SC");
    }
  }
  // Once without a limit: the sanitizers check a type the first time they
  // meet it, through a pipe, which a spent limit would refuse them.
  Run(8);
  // What this process holds open already, beside what the run will.
  rlim_t held = 0;
  for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++held;
  }
  const auto run = [&](rlim_t most, int workers) {
    std::filesystem::remove_all(Path("labz"));
    std::vector<std::string> log;
    try {
      log = RunWithin(most, workers);
    } catch (const FileError& e) {
      log.push_back(e.what());
    }
    return log;
  };
  for (rlim_t extra = 1; extra <= 4; ++extra) {
    const std::vector<std::string> alone = run(held + extra, 0);
    for (const int workers : {kDefaultReadAheadThreads, 8}) {
      EXPECT_EQ(run(held + extra, workers), alone) << extra << " more, " << workers << " workers";
    }
  }
}

// The mirror reached inside the source without a link the walk sees, its
// own name a link into the source or a bind mount of it there: each run
// copied the copies one level deeper. The mirror is never walked.
TEST_F(HostileTree, RunsNeverCopyTheMirrorsCopiesDeeper) {
  auto files_in_source = [&] {
    int files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Path("src"))) {
      files += e.is_regular_file() ? 1 : 0;
    }
    return files;
  };
  for (const bool mounted : {false, true}) {
    SCOPED_TRACE(mounted ? "a bind mount" : "a link");
    std::filesystem::create_directories(Path("src/a"));
    std::filesystem::create_directories(Path("src/z"));
    Write("src/a/one.c", "Tag_SC");
    if (mounted) {
      std::filesystem::create_directories(Path("labz"));
      if (::mount(Path("labz").c_str(), Path("src/z").c_str(), nullptr, MS_BIND, nullptr) != 0) {
        std::filesystem::remove_all(Path("src"));
        std::filesystem::remove_all(Path("labz"));
        continue;  // needs the right to mount
      }
    } else {
      std::filesystem::create_symlink(Path("src/z"), Path("labz"));
    }
    const std::string passed =
        "Passed over \"" + Path("src/z") + "\": it leads back to \"" + Path("labz") + "/\"";
    for (int run = 0; run < 3; ++run) {
      const std::vector<std::string> log = Run(run == 1 ? 0 : kDefaultReadAheadThreads);
      EXPECT_NE(std::find(log.begin(), log.end(), passed), log.end())
          << run << ": " << ::testing::PrintToString(log);
      EXPECT_EQ(files_in_source(), 2) << run;  // one.c and, through the mirror, its copy
    }
    if (mounted) {
      EXPECT_EQ(::umount(Path("src/z").c_str()), 0);
    }
    std::filesystem::remove_all(Path("src"));
    std::filesystem::remove_all(Path("labz"));
  }
}

}  // namespace
}  // namespace veltrane
