#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "temp_dir.h"

namespace veltrane {
namespace {

using PosixPlatform = testing::TempDirTest;

TEST_F(PosixPlatform, CopyRefusesToOverwriteAndKeepsTheModificationTime) {
  Platform& p = SystemPlatform();
  Write("a.c", "new");
  Write("b.c", "old");
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("a.c").c_str(), times, 0), 0);

  EXPECT_FALSE(p.CopyNoOverwrite(Path("a.c"), Path("b.c")));
  EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(EEXIST));
  EXPECT_EQ(p.ErrorText(EEXIST), std::strerror(EEXIST));
  EXPECT_EQ(Read("b.c"), "old");

  ASSERT_TRUE(p.CopyNoOverwrite(Path("a.c"), Path("c.c")));
  EXPECT_EQ(Read("c.c"), "new");
  struct stat st {};
  ASSERT_EQ(::stat(Path("c.c").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);

  EXPECT_FALSE(p.CopyNoOverwrite(Path("a.c"), Path("missing/c.c")));
  EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(ENOENT));
}

TEST_F(PosixPlatform, CreatesDirectoriesThroughDoubledSeparators) {
  Platform& p = SystemPlatform();
  EXPECT_TRUE(p.CreateDirectories(Path("") + "/x//y///z/"));
  EXPECT_EQ(p.Attributes(Path("x/y/z")), kAttrDirectory);
  EXPECT_TRUE(p.CreateDirectories(Path("x/y/z/")));  // already there
  Write("f", "");
  EXPECT_FALSE(p.CreateDirectories(Path("f/g/")));
}

TEST_F(PosixPlatform, SocketsAndPipesCountAsUnreadable) {
  ASSERT_EQ(::mkfifo(Path("pipe.c").c_str(), 0600), 0);
  EXPECT_EQ(SystemPlatform().Attributes(Path("pipe.c")), kInvalidAttributes);
  EXPECT_EQ(SystemPlatform().Attributes(Path("nothing")), kInvalidAttributes);
}

TEST(PosixFullPath, ResolvesLexically) {
  Platform& p = SystemPlatform();
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  const std::string parent = here.substr(0, std::max<std::size_t>(1, here.rfind('/')));
  struct Case {
    std::string in;
    std::string out;
  } const cases[] = {
      {"/a/b/", "/a/b/"}, {"/a/b/.", "/a/b"},     {"/a//b/../c", "/a/c"},   {"/", "/"},
      {"/..", "/"},       {"src", here + "/src"}, {"src/", here + "/src/"}, {"..", parent},
  };
  for (const auto& c : cases) {
    std::string full;
    ASSERT_TRUE(p.FullPath(c.in, full));
    EXPECT_EQ(full, c.out) << "in " << c.in;
  }
}

TEST(PosixUtf16, ConvertsToUtf8WithQuestionMarksForLoneSurrogates) {
  const char16_t units[] = {u'a', 0x00E9, 0xD83D, 0xDE00, 0xD800, u'b', 0};
  EXPECT_EQ(SystemPlatform().FromUtf16(units, 7), std::string("a\xC3\xA9\xF0\x9F\x98\x80?b\0", 10));
}

}  // namespace
}  // namespace veltrane
