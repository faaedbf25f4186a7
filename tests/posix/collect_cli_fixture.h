#pragma once
// veltrane-collect run as its own process on real temporary trees: the
// fixture its tests share.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.h"

extern char** environ;

namespace veltrane::testing {

struct Result {
  int status = -1;
  std::vector<std::string> out;
  std::string out_bytes;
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
    if (stdout_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, Path("out.log").c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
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
    r.out_bytes = Read("out.log");
    std::istringstream lines(r.out_bytes);
    for (std::string line; std::getline(lines, line);) r.out.push_back(line);
    r.err = Read("err.log");
    return r;
  }

  using Lines = std::vector<std::string>;
  // Where the run's standard output goes instead of out.log, when set.
  int stdout_fd = -1;

  static bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // A .jsonl report's lines; each must end in a bare line feed.
  Lines ReportLines(const std::string& rel) const {
    const std::string bytes = Read(rel);
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    EXPECT_TRUE(bytes.empty() || bytes.back() == '\n') << bytes;
    Lines lines;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Every entry below `rel`, itself included, with what any write, rename
  // or touch would change.
  Lines Listing(const std::string& rel) const {
    Lines entries;
    auto add = [&](const std::filesystem::path& path) {
      struct stat st {};
      if (lstat(path.c_str(), &st) != 0) return;
      entries.push_back(
          path.string() + " mode " + std::to_string(st.st_mode) + " ino " +
          std::to_string(st.st_ino) + " size " + std::to_string(st.st_size) + " mtime " +
          std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " ctime " +
          std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec));
    };
    add(root_ / rel);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ / rel)) {
      add(entry.path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  // Writes `rel`; a file that exists keeps its modification time, so that
  // only its bytes tell the change.
  void Change(const std::string& rel, const std::string& bytes) const {
    const std::filesystem::path path = root_ / rel;
    if (!std::filesystem::exists(path)) return Write(rel, bytes);
    const auto time = std::filesystem::last_write_time(path);
    Write(rel, bytes);
    std::filesystem::last_write_time(path, time);
  }

  // The tree every report case starts from, below `dir`, maybe collected
  // once and then changed; gives the source's path.
  std::string PrepareCase(const std::string& dir, bool earlier_run,
                          const std::vector<std::pair<std::string, std::string>>& changes) {
    Write(dir + "src/a.c", "Tag_SC a");
    Write(dir + "src/d/b.h", "Tag_SC b");
    Write(dir + "src/e.c", "plain e");
    const std::string src = Path(dir + "src");
    if (earlier_run) {
      EXPECT_EQ(Collect({src}).status, 0);
    }
    for (const auto& [rel, bytes] : changes) Change(dir + rel, bytes);
    return src;
  }
};

}  // namespace veltrane::testing
