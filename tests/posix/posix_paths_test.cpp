// The POSIX platform layer on real files: directories made through doubled
// separators, full paths, and names converted from UTF-16.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "posix_platform_fixture.h"

namespace veltrane {
namespace {

using testing::PosixPlatform;

TEST_F(PosixPlatform, CreatesDirectoriesThroughDoubledSeparators) {
  std::string made;
  EXPECT_TRUE(p.MakeDirectories(Path("") + "/x//y///z/", made));
  EXPECT_EQ(made, Path("") + "/x/");
  EXPECT_EQ(p.Attributes(Path("x/y/z")), kAttrDirectory);
  EXPECT_TRUE(p.MakeDirectories(Path("x/y/z/"), made));  // already there
  EXPECT_EQ(made, "");
  // x and x/y stand already, so of the two directories made here, w and v, `made` names the outer
  // one.
  EXPECT_TRUE(p.MakeDirectories(Path("x/y/w/v/"), made));
  EXPECT_EQ(made, Path("x/y/w") + "/");
  Write("f", "");
  // A plain file gives ENOTDIR both as a step on the way (f/g/) and as the last step (f/), so a
  // caller need not tell the two apart.
  EXPECT_FALSE(p.CreateDirectories(Path("f/g/")));
  EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(ENOTDIR));
  EXPECT_FALSE(p.CreateDirectories(Path("f/")));
  EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(ENOTDIR));
}

// From a directory known to stand, each step is made outermost first: what
// it made, a file on the way and a standing directory gone meanwhile all
// come out as MakeDirectories gives them.
TEST_F(PosixPlatform, MakesDirectoriesBelowOneThatStands) {
  std::string made;
  ASSERT_TRUE(p.MakeDirectories(Path("m/"), made));
  EXPECT_TRUE(p.MakeDirectoriesBelow(Path("m/"), Path("m/a//b/c/"), made));
  EXPECT_EQ(made, Path("m/a") + "/");
  EXPECT_EQ(p.Attributes(Path("m/a/b/c")), kAttrDirectory);
  EXPECT_TRUE(p.MakeDirectoriesBelow(Path("m/a/"), Path("m/a/b/d/"), made));
  EXPECT_EQ(made, Path("m/a/b/d") + "/");
  EXPECT_TRUE(p.MakeDirectoriesBelow(Path("m/a/"), Path("m/a/b/"), made));  // already there
  EXPECT_EQ(made, "");
  Write("m/f", "");
  for (const char* dir : {"m/f/", "m/f/g/"}) {
    EXPECT_FALSE(p.MakeDirectoriesBelow(Path("m/"), Path(dir), made)) << dir;
    EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(ENOTDIR)) << dir;
    EXPECT_EQ(made, "") << dir;
  }
  // The standing directory m/a/ is now gone together with its parent. The call must still succeed,
  // and `made` names m, which lies above the directory the caller took as standing.
  std::filesystem::remove_all(Path("m"));
  EXPECT_TRUE(p.MakeDirectoriesBelow(Path("m/a/"), Path("m/a/b/"), made));
  EXPECT_EQ(made, Path("m") + "/");
  EXPECT_EQ(p.Attributes(Path("m/a/b")), kAttrDirectory);
}


// other/link leads to real/sub, so ".." after it is real and not other. real/x is never created,
// which shows that names after the last ".." need not exist.
TEST_F(PosixPlatform, FullPathClimbsFromALinksTargetAsTheKernelDoes) {
  std::filesystem::create_directories(Path("real/sub/x"));
  std::filesystem::create_directories(Path("other/x"));
  std::filesystem::create_symlink(Path("real/sub"), Path("other/link"));
  // The temporary root may itself be reached through a link, and the expected paths are resolved
  // ones. realpath allocates the buffer when given null, so it is freed here.
  char* resolved = ::realpath(root_.c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string root = resolved;
  std::free(resolved);
  struct Case {
    std::string in;
    std::string out;
  } const cases[] = {
      {Path("other/link/../x"), root + "/real/x"},
      {Path("other/link/../x/"), root + "/real/x/"},
      {Path("other/link/.."), root + "/real"},
      // After the last "..", a link stays as typed.
      {Path("other/x/../link//./x"), root + "/other/link/x"},
  };
  for (const auto& c : cases) {
    std::string full;
    ASSERT_TRUE(p.FullPath(c.in, full)) << c.in;
    EXPECT_EQ(full, c.out) << "in " << c.in;
  }
  std::string full;
  // Cutting "nope/.." out as text would give a path that exists. The call must look nope up and
  // fail on it instead.
  EXPECT_FALSE(p.FullPath(Path("nope/../real"), full));
  EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(ENOENT));
}

TEST(PosixFullPath, KeepsTheTypedNamesWhenThereIsNoParentStep) {
  Platform& p = SystemPlatform();
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  // For "/home/u" the last slash is at 5 and the parent is "/home". For "/src" it is at 0, and the
  // minimum of 1 keeps "/" rather than an empty string.
  const std::string parent = here.substr(0, std::max<std::size_t>(1, here.rfind('/')));
  struct Case {
    std::string in;
    std::string out;
  } const cases[] = {
      {"/a/b/", "/a/b/"},
      {"/a/b/.", "/a/b"},
      {"/a//b/./c", "/a/b/c"},
      {"/", "/"},
      {"/..", "/"},
      {"..", parent},
      {"src", here + "/src"},
      {"./src/", here + "/src/"},
      {"/proc/self", "/proc/self"},
  };
  for (const auto& c : cases) {
    std::string full;
    ASSERT_TRUE(p.FullPath(c.in, full));
    EXPECT_EQ(full, c.out) << "in " << c.in;
  }
}

TEST(PosixUtf16, ConvertsToUtf8WithQuestionMarksForLoneSurrogates) {
  // D83D and DE00 pair up into four bytes, while D800 before 'b' is alone and becomes "?" without
  // swallowing the 'b'. The count of 7 takes in the final zero, so the result has 1+2+4+1+1+1 = 10
  // bytes.
  const char16_t units[] = {u'a', 0x00E9, 0xD83D, 0xDE00, 0xD800, u'b', 0};
  EXPECT_EQ(SystemPlatform().FromUtf16(units, 7), std::string("a\xC3\xA9\xF0\x9F\x98\x80?b\0", 10));
}

}  // namespace
}  // namespace veltrane
