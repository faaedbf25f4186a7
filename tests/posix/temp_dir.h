/*
 * Gives each derived test a fresh directory: SetUp creates it and sets root_, the helpers resolve
 * names against root_, and TearDown deletes the tree.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace veltrane::testing {

// A unique temporary directory, removed with everything in it.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "veltrane-XXXXXX").string();
    // mkdtemp overwrites the six X's in pattern, so root_ can be set only after it succeeds.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string Path(const std::string& rel) const { return (root_ / rel).string(); }

  void Write(const std::string& rel, const std::string& bytes) const {
    // ofstream creates no directories; for "a/b.txt" this makes "a" first.
    std::filesystem::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << bytes;
  }

  std::string Read(const std::string& rel) const {
    std::ifstream in(root_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path root_;
};

}  // namespace veltrane::testing
