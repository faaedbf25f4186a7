#include "engine/paths.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"

namespace veltrane {
namespace {

const PathStyle kWindows{'\\', true, true};
const PathStyle kPosix{'/', false, false};

// Code page 936 names whose last byte is that of "\": 工程籠, 嘰, 淺, 籠;
// and 普通, which holds none.
const std::string kProject = "\xB9\xA4\xB3\xCC\xBB\x5C";
const std::string kJi = "\x87\x5C";
const std::string kQian = "\x9C\x5C";
const std::string kLong = "\xBB\x5C";
const std::string kPlain = "\xC6\xD5\xCD\xA8";

// The second result comes from applying DirPart to the first. For "D:\work\prj\" one call only
// drops the trailing separator, and it takes the second to reach the parent, "D:\work".
struct DirPartCase {
  PathStyle style;
  bool cp936;
  std::string path;
  std::string once;
  std::string twice;
};

TEST(DirPart, TakesTheDirectoryPartLikeThePathRoutines) {
  const DirPartCase cases[] = {
      {kWindows, false, "D:\\work\\prj\\", "D:\\work\\prj", "D:\\work"},
      {kWindows, false, "D:\\prj\\", "D:\\prj", "D:\\"},
      {kWindows, false, "D:\\", "D:\\", "D:\\"},
      {kWindows, false, "D:", "D:", "D:"},
      {kWindows, false, "D:prj", "D:", "D:"},
      {kWindows, false, "\\\\server\\share\\", "\\\\server\\share", "\\\\server"},
      {kWindows, false, "\\\\server", "\\\\", "\\\\"},
      {kWindows, false, "\\prj\\", "\\prj", "\\"},
      {kWindows, false, "prj", "", ""},
      {kWindows, false, "", "", ""},
      // 0xD5 0x5C is one character of code page 936: its second byte is no separator.
      {kWindows, true, "D:\\a\\\xD5\x5C", "D:\\a", "D:\\"},
      {kWindows, false, "D:\\a\\\xD5\x5C", "D:\\a\\\xD5", "D:\\a"},
      // With its separator, a folder ending in such a character kept it:
      // 工程籠\ ends in BB 5C 5C, and the byte before the last separator
      // is the second half of 籠 (嘰 87 5C, 淺 9C 5C alike).
      {kWindows, true, "D:\\t\\" + kProject + "\\", "D:\\t\\" + kProject, "D:\\t"},
      {kWindows, true, "D:\\" + kProject + "\\", "D:\\" + kProject, "D:\\"},
      {kWindows, true, "D:\\t\\" + kProject + "\\" + kPlain + "\\",
       "D:\\t\\" + kProject + "\\" + kPlain, "D:\\t\\" + kProject},
      {kWindows, true, "D:\\t\\" + kJi + "\\" + kQian + "\\", "D:\\t\\" + kJi + "\\" + kQian,
       "D:\\t\\" + kJi},
      {kWindows, true, "\\\\server\\" + kLong + "\\", "\\\\server\\" + kLong, "\\\\server"},
      // Without code page 936 the same bytes are two characters and a
      // doubled separator.
      {kWindows, false, "D:\\t\\" + kProject + "\\", "D:\\t\\" + kProject + "\\",
       "D:\\t\\" + kProject + "\\"},
      {kPosix, false, "/home/x/prj/", "/home/x/prj", "/home/x"},
      {kPosix, false, "/prj/", "/prj", "/"},
      {kPosix, false, "/", "/", "/"},
      {kPosix, false, "//a", "//", "//"},
      {kPosix, false, "D:/x", "D:", ""},
  };
  for (const auto& c : cases) {
    FakePlatform platform(c.style);
    platform.UseCodePage936(c.cp936);
    PathRules rules(platform);
    const std::string once = rules.DirPart(c.path);
    EXPECT_EQ(once, c.once) << "path " << c.path;
    EXPECT_EQ(rules.DirPart(once), c.twice) << "path " << c.path;
  }
}

// The whole string has to be read from its start to tell what the last byte is. With code page
// 936, D5 5C ends in half a character, but D5 5C 5C ends in a real separator.
TEST(PathRules, TrailingSeparatorCountsOnlyAsASingleByteCharacter) {
  struct Case {
    PathStyle style;
    bool cp936;
    std::string path;
    bool ends;
  } const cases[] = {
      {kWindows, false, "C:\\src\\", true},
      {kWindows, false, "C:\\src", false},
      {kWindows, false, "", false},
      {kWindows, false, "C:\\src/", false},
      {kWindows, true, "C:\\\xD5\x5C", false},
      {kWindows, false, "C:\\\xD5\x5C", true},
      {kWindows, true, "C:\\\xD5\x5C\\", true},
      {kPosix, false, "/src/", true},
      {kPosix, false, "/src\\", false},
  };
  for (const auto& c : cases) {
    FakePlatform platform(c.style);
    platform.UseCodePage936(c.cp936);
    EXPECT_EQ(PathRules(platform).EndsWithSeparator(c.path), c.ends) << "path " << c.path;
  }
}

// Nothing is added where the path had no separator: "C:veltrane.exe" gives "C:" and a bare name
// gives an empty string. In the code page 936 case the cut falls after the root's backslash, not
// after the 5C inside the character.
TEST(PathRules, DirWithSeparatorKeepsTheDirectorysTrailingSeparator) {
  struct Case {
    PathStyle style;
    bool cp936;
    std::string path;
    std::string dir;
  } const cases[] = {
      {kWindows, false, "C:\\dir\\veltrane.exe", "C:\\dir\\"},
      {kWindows, false, "C:\\veltrane.exe", "C:\\"},
      {kWindows, false, "C:veltrane.exe", "C:"},
      {kWindows, false, "veltrane.exe", ""},
      {kWindows, true, "C:\\\xD5\x5Cx.exe", "C:\\"},
      {kPosix, false, "/usr/bin/veltrane", "/usr/bin/"},
  };
  for (const auto& c : cases) {
    FakePlatform platform(c.style);
    platform.UseCodePage936(c.cp936);
    EXPECT_EQ(PathRules(platform).DirWithSeparator(c.path), c.dir) << "path " << c.path;
  }
}

TEST(PathRules, ComparisonKeyFoldsCaseAndSeparatorRunsOnWindowsOnly) {
  FakePlatform windows(kWindows);
  EXPECT_EQ(PathRules(windows).ComparisonKey("c:\\\\Labz\\"), "C:\\LABZ\\");
  FakePlatform posix(kPosix);
  // Runs of separators shrink to one here as well; only the letter case is left alone, since names
  // that differ in case are different files.
  EXPECT_EQ(PathRules(posix).ComparisonKey("//Labz//"), "/Labz/");
}

// Escapes are written byte by byte, so U+009B becomes \xC2\x9B. Backslashes are not escaped
// themselves, so the shown text cannot always be turned back into the path. The literal is split
// before "2J" because the compiler would otherwise read the 2 as part of the hex escape.
TEST(PathRules, ShownEscapesWhatCouldBreakALineOrSteerATerminal) {
  struct Case {
    PathStyle style;
    std::string path;
    std::string shown;
  } const cases[] = {
      {kPosix, "/a/b.c", "/a/b.c"},
      {kPosix, "/a/x\n...........Done\n.c", "/a/x\\x0A...........Done\\x0A.c"},
      {kPosix, "/a/\x1B[31mred\x7F.c", "/a/\\x1B[31mred\\x7F.c"},
      // U+009B, the one-character CSI, in UTF-8; U+00E9 stays.
      {kPosix,
       "/a/\xC2\x9B"
       "2J\xC3\xA9.c",
       "/a/\\xC2\\x9B2J\xC3\xA9.c"},
      // On Windows 0x80 to 0x9F are characters of the code page.
      {kWindows, "C:\\\xC2\x9B\x80.c", "C:\\\xC2\x9B\x80.c"},
      {kWindows, "C:\\a\rb", "C:\\a\\x0Db"},
  };
  for (const auto& c : cases) {
    FakePlatform platform(c.style);
    EXPECT_EQ(PathRules(platform).Shown(c.path), c.shown) << c.path;
  }
}

// The fake stands for the system in every engine test: its full paths keep
// a trailing separator as the system's do, and take the second byte of 籠
// for none.
TEST(FakeFullPath, KeepsOnlyASingleByteTrailingSeparator) {
  FakePlatform platform(kWindows);
  platform.UseCodePage936(true);
  struct Case {
    std::string path;
    std::string full;
  } const cases[] = {
      {"C:\\t\\" + kProject + "\\", "C:\\t\\" + kProject + "\\"},
      {"C:\\t\\" + kProject, "C:\\t\\" + kProject},
      {"C:\\t\\" + kJi + "\\.\\", "C:\\t\\" + kJi + "\\"},
      {"C:\\t\\", "C:\\t\\"},
  };
  for (const Case& c : cases) {
    std::string full;
    ASSERT_TRUE(platform.FullPath(c.path, full));
    EXPECT_EQ(full, c.full) << c.path;
  }
}

}  // namespace
}  // namespace veltrane
