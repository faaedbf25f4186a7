#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/app_driver.h"

namespace e2e {

// Every test gets a directory of its own under the work directory, holding
// its copy of the program, its vtn.INI and its source trees. It is kept
// when the test fails, for a look at what the program left behind.
class E2eTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // Drivers under other prefixes (one per display scale) have servers of
    // their own, which may give out the same process numbers.
    const std::string scale = options().dpi != 0 ? "." + std::to_string(options().dpi) : "";
    dir_ = options().workDir + "\\" + info->test_suite_name() + "." + info->name() + scale + "." +
           std::to_string(GetCurrentProcessId());
    removeTree(dir_);
    makeDirs(dir_);
  }
  void TearDown() override {
    if (HasFailure())
      std::cout << "files of the failed test kept in " << dir_ << "\n";
    else
      removeTree(dir_);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace e2e
