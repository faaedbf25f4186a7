/*
 * Gives tests the system's platform as `p`, helpers that lay out and inspect real files below the
 * temporary root, and a guard against calls that block. Paths given to the helpers are relative to
 * that root. The guard uses the process's one alarm timer and its SIGALRM handler, so two guards
 * must not overlap.
 */
#pragma once
// The POSIX platform layer on real files: the fixture its tests share.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "temp_dir.h"

namespace veltrane::testing {

// LastError is compared as an unsigned 32-bit value, so the errno constant is cast once here.
inline constexpr auto kExists = static_cast<std::uint32_t>(EEXIST);

// Ends the test program instead of letting a call that blocks hang it.
class HangGuard {
 public:
  HangGuard() {
    ::signal(SIGALRM, OnAlarm);
    ::alarm(10);
  }
  ~HangGuard() { ::alarm(0); }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  static void OnAlarm(int) {
    static const char kText[] = "a platform call blocked\n";
    (void)!::write(2, kText, sizeof kText - 1);
    ::_exit(1);
  }
};

class PosixPlatform : public testing::TempDirTest {
 protected:
  Platform& p = SystemPlatform();

  // The entries of `rel`, "." and ".." left out.
  std::vector<std::string> Names(const std::string& rel) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root_ / rel)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // lstat describes a link itself, not its target. If it fails, the test is marked failed and a
  // zeroed struct comes back.
  struct stat Stat(const std::string& rel) const {
    struct stat st {};
    EXPECT_EQ(::lstat(Path(rel).c_str(), &st), 0) << rel;
    return st;
  }

  void SetTimes(const std::string& rel, std::time_t sec, long nsec) const {
    const timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path(rel).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  void MakeSocket(const std::string& rel) const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less leaves room for the terminating zero that strcpy writes.
    ASSERT_LT(Path(rel).size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, Path(rel).c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
};

}  // namespace veltrane::testing
