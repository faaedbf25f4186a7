#pragma once
// The fixture the Win32 platform layer's tests share, whatever their concern:
// a temporary directory, the layer, and the listings and reads they check.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/temporary_name.h"
#include "platform/win32/win32_platform.h"
#include "tests/win32/win32_test_support.h"

namespace veltrane::testing {

class Win32PlatformTest : public testing::TempDirTest {
 protected:
  std::vector<std::string> ListNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const DirEntry& entry : List(dir)) names.push_back(entry.name);
    return names;
  }

  // The whole listing of `dir`, which must open and end without a failure.
  std::vector<DirEntry> List(const std::string& dir) {
    std::vector<DirEntry> entries;
    auto listing = platform.List(dir);
    EXPECT_NE(listing, nullptr) << dir << " error " << platform.LastError();
    if (!listing) return entries;
    DirEntry entry;
    while (listing->Next(entry)) entries.push_back(entry);
    EXPECT_EQ(listing->Error(), 0u) << dir;
    return entries;
  }

  // The entry called `name` in the listing of `dir`.
  DirEntry Find(const std::string& dir, const std::string& name) {
    for (const DirEntry& entry : List(dir)) {
      if (entry.name == name) return entry;
    }
    ADD_FAILURE() << name << " not listed in " << dir;
    return {};
  }

  // The names in `dir` that have the form of the copy's temporaries.
  std::vector<std::string> Temporaries(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& name : ListNames(dir)) {
      if (IsOwnTemporaryName(name)) found.push_back(name);
    }
    return found;
  }

  bool Copy(const std::string& from, const std::string& to) {
    return platform.CopyNoOverwrite(from, to, {});
  }

  Win32Platform platform;
};

inline std::string ReadAll(InputFile& file) {
  std::string bytes;
  char buffer[1000];
  std::size_t got = 0;
  while (file.Read(buffer, sizeof buffer, got) && got > 0) bytes.append(buffer, got);
  return bytes;
}

}  // namespace veltrane::testing
