#pragma once
// The collection in process on real files: the fixture its tests share.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/collector.h"
#include "platform/win32/win32_platform.h"
#include "tests/support/recording_host.h"
#include "tests/win32/win32_test_support.h"

namespace veltrane::testing {

// Keeps a file open for writing, letting others read and write, as an
// editor or a build tool would.
class HeldForWriting {
 public:
  explicit HeldForWriting(const std::string& path)
      : handle_(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  HeldForWriting(const HeldForWriting&) = delete;
  HeldForWriting& operator=(const HeldForWriting&) = delete;
  ~HeldForWriting() {
    if (held()) ::CloseHandle(handle_);
  }
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

class Win32CollectTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    MakeDir("src");
    src = root + "src\\";
    mirror = root + "labz\\";
    host.source = root + "src";
  }

  // The two log lines of a refused copy of `rel` (relative to the source).
  std::vector<std::string> RefusedCopy(const std::string& rel) {
    return {"Error in copy: " + TrimmedSystemText(ERROR_FILE_EXISTS),
            src + rel + "  to  " + mirror + rel};
  }

  std::vector<std::string> ClosingLines() {
    return {"Found files have been saved to " + mirror, "...........Done"};
  }

  // The names in `dir` as the system lists them.
  std::vector<std::string> ListNames(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = ::FindFirstFileA((dir + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      names.push_back(data.cFileName);
    } while (::FindNextFileA(find, &data));
    ::FindClose(find);
    return names;
  }

  Win32Platform platform;
  RecordingHost host;
  Collector collector{platform, host};
  std::string src;
  std::string mirror;
};

}  // namespace veltrane::testing
