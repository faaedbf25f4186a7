/*
 * Checks how window settings travel between an INI file and a WindowSettings value.
 * ParseIniInteger is tried alone on literal texts; the remaining tests go through LoadSettings and
 * SaveSettings on files in a temporary directory. Some files are written as raw bytes or by the
 * Windows profile functions and then loaded, others are saved and then read back through
 * SystemRead as well as LoadSettings, so that a mistake shared by saving and loading can't hide
 * itself. The last tests cover what can't be stored: loading falls back to defaults, while saving
 * throws IniWriteError.
 */
#include "frontend/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/collector.h"
#include "tests/win32/win32_test_support.h"

namespace veltrane {
namespace {

using testing::ReadBytes;
using testing::SystemRead;
using testing::TrimmedSystemText;
using testing::WriteBytes;

// Compares field by field, so a failure names the field that differs, and goes on after a
// mismatch. A field added to WindowSettings needs a line here, or the round trips below won't
// notice its loss.
void ExpectSame(const WindowSettings& expected, const WindowSettings& actual) {
  EXPECT_EQ(expected.PostionX, actual.PostionX);
  EXPECT_EQ(expected.PostionY, actual.PostionY);
  EXPECT_EQ(expected.Width, actual.Width);
  EXPECT_EQ(expected.Height, actual.Height);
  EXPECT_EQ(expected.Tag, actual.Tag);
  EXPECT_EQ(expected.FileExt, actual.FileExt);
}

TEST(ParseIniInteger, FollowsThePlatformConversion) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> expected;
  };
  // The hex forms take eight digits at most: 0xFFFFFFFF fills 32 bits and reads as -1, and
  // 0x100000000 needs a 33rd and is refused. Decimal text doesn't wrap: 2147483648, one past the
  // largest value, gives nothing. A sign goes before the "$", as in -$10 for -16, never after it.
  // The smallest value is written as a subtraction because 2147483648 is no int literal.
  const Case cases[] = {
      {"0x20", 32},
      {"0X1f", 31},
      {"0x0", 0},
      {"0xFFFFFFFF", -1},  // 32 bits, wrapping as an integer does
      {"0x100000000", std::nullopt},
      {"0x", std::nullopt},  // too short for the hex form, not decimal either
      {"0x-5", std::nullopt},
      {"0xg", std::nullopt},
      {"$20", 32},
      {"-$10", -16},
      {"$", std::nullopt},
      {"$-1", std::nullopt},
      {"20", 20},
      {"+7", 7},
      {"-12", -12},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"abc", std::nullopt},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseIniInteger(c.text), c.expected) << "text: \"" << c.text << "\"";
  }
}

class SettingsFile : public testing::TempDirTest {
 protected:
  // Gives the path only and creates nothing, so a test that writes no file starts without one.
  std::string Ini() const { return root + "vtn.INI"; }
};

TEST_F(SettingsFile, MissingFileGivesDefaults) {
  const WindowSettings settings = LoadSettings(Ini());
  EXPECT_EQ(settings.PostionX, 0);
  EXPECT_EQ(settings.PostionY, 0);
  EXPECT_EQ(settings.Width, 511);
  EXPECT_EQ(settings.Height, 280);
  EXPECT_EQ(settings.Tag, "Tag_SC");
  EXPECT_EQ(settings.FileExt, ".c;.h;.bat;.xml;.txt;.asl;.inf;.dsc;.fdf;.bat;.asm;.uni;.vfi;.vfr");
}

// Tag and PostionX are in the file, but under [Other]: a key counts only in its own section.
TEST_F(SettingsFile, FileWithoutTheKeysGivesDefaults) {
  WriteBytes(Ini(), "[Form]\r\nLeft=5\r\n[Other]\r\nTag=x\r\nPostionX=9\r\n");
  ExpectSame(DefaultSettings(), LoadSettings(Ini()));
}

// A key with nothing after "=" is a value of its own, unlike a missing key, which would give the
// default text.
TEST_F(SettingsFile, EmptyTagStaysEmpty) {
  WriteBytes(Ini(), "[Application]\r\nTag=\r\nFileExt=\r\n");
  const WindowSettings settings = LoadSettings(Ini());
  EXPECT_EQ(settings.Tag, "");
  EXPECT_EQ(settings.FileExt, "");
}

TEST_F(SettingsFile, IntegerValuesAsWrittenByHand) {
  struct Case {
    const char* value;
    int expected;
  };
  // Text that is no number gives the field's default. For PostionX that is 0, as listed; for Width
  // it is 511, which the check below puts in place of the listed 0.
  const Case cases[] = {{"0x20", 32}, {"$20", 32}, {"abc", 0}, {"", 0}, {"-40", -40}};
  int n = 0;
  for (const Case& c : cases) {
    // A file per case: Wine caches profile files by name and time stamp.
    const std::string ini = root + "case" + std::to_string(n++) + ".ini";
    WriteBytes(ini, std::string("[Form]\r\nPostionX=") + c.value + "\r\nWidth=" + c.value + "\r\n");
    const WindowSettings settings = LoadSettings(ini);
    EXPECT_EQ(settings.PostionX, c.expected) << "PostionX=" << c.value;
    EXPECT_EQ(settings.Width, c.value == std::string("abc") || !*c.value ? 511 : c.expected)
        << "Width=" << c.value;
  }
}

TEST_F(SettingsFile, ReadsWhatTheSystemWrote) {
  const std::string ini = Ini();
  ASSERT_TRUE(WritePrivateProfileStringA("Form", "PostionX", "-7", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Form", "PostionY", "12", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Form", "Width", "600", ini.c_str()));
  // Hex is accepted from the file: 0x12C is 256 + 32 + 12 = 300, the height expected below.
  ASSERT_TRUE(WritePrivateProfileStringA("Form", "Height", "0x12C", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Application", "Tag", "MARK;1", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Application", "FileExt", ".cpp", ini.c_str()));
  WindowSettings expected;
  expected.PostionX = -7;
  expected.PostionY = 12;
  expected.Width = 600;
  expected.Height = 300;
  expected.Tag = "MARK;1";
  expected.FileExt = ".cpp";
  ExpectSame(expected, LoadSettings(ini));
}

TEST_F(SettingsFile, SystemReadsWhatWasSavedAndKeepsTheRest) {
  const std::string ini = Ini();
  // PostionX is there to be replaced; Mine and [Elsewhere] are unknown to the settings and must
  // survive the save.
  WriteBytes(ini, "[Form]\r\nPostionX=1\r\nMine=keep\r\n[Elsewhere]\r\nA=b\r\n");
  WindowSettings settings;
  settings.PostionX = -20;
  settings.PostionY = 33;
  settings.Width = 640;
  settings.Height = 290;
  settings.Tag = "";
  settings.FileExt = ".c;.h";
  SaveSettings(ini, settings);

  EXPECT_EQ(SystemRead(ini, "Form", "PostionX"), "-20");
  EXPECT_EQ(SystemRead(ini, "Form", "PostionY"), "33");
  EXPECT_EQ(SystemRead(ini, "Form", "Width"), "640");
  EXPECT_EQ(SystemRead(ini, "Form", "Height"), "290");
  EXPECT_EQ(SystemRead(ini, "Application", "Tag"), "");
  EXPECT_EQ(SystemRead(ini, "Application", "FileExt"), ".c;.h");
  EXPECT_EQ(SystemRead(ini, "Form", "Mine"), "keep");
  EXPECT_EQ(SystemRead(ini, "Elsewhere", "A"), "b");
  ExpectSame(settings, LoadSettings(ini));
}

// The profile reader strips blanks and one pair of quotes around a value;
// what is saved must still come back as typed, and read as the system does.
TEST_F(SettingsFile, TextsComeBackAsTyped) {
  // Written bare, "\" sp \"" would lose its quotes when read and " lead" its blank. The lone and
  // half quotes check that only a true pair is treated as one.
  const std::string values[] = {
      "\" sp \"", "Tag_SC ",           " lead", "\ttab", "'single'", "\"", "''", "\"half",
      "half'",    "in \"the\" middle", "a b",   "",      ".c;.h",
  };
  int n = 0;
  for (const std::string& value : values) {
    SCOPED_TRACE("value: [" + value + "]");
    // A new name for each value keeps cached contents of the previous file out of the result.
    const std::string ini = root + "typed" + std::to_string(n++) + ".ini";
    WindowSettings settings = DefaultSettings();
    settings.Tag = value;
    settings.FileExt = value;
    SaveSettings(ini, settings);
    EXPECT_EQ(SystemRead(ini, "Application", "Tag"), value);
    ExpectSame(settings, LoadSettings(ini));
  }
}

TEST_F(SettingsFile, HandWrittenTextsReadAsTheSystemReadsThem) {
  // Blanks go first, then the pair of quotes: both around "=" and after the value they are
  // dropped.
  WriteBytes(Ini(), "[Application]\r\nTag =  \"quoted\"  \r\nFileExt= .c;.h \r\n");
  const WindowSettings settings = LoadSettings(Ini());
  EXPECT_EQ(settings.Tag, "quoted");
  EXPECT_EQ(settings.FileExt, ".c;.h");
}

// Saving 3000 characters raises no error; the loss shows only on loading.
TEST_F(SettingsFile, LongTextComesBackCutTo2047) {
  WindowSettings settings = DefaultSettings();
  settings.Tag = std::string(3000, 'T');
  SaveSettings(Ini(), settings);
  EXPECT_EQ(LoadSettings(Ini()).Tag, std::string(2047, 'T'));
}

TEST_F(SettingsFile, RefusedWriteOfReadOnlyFileNamesTheFile) {
  const std::string ini = Ini();
  const std::string before = "[Form]\r\nPostionX=5\r\n";
  WriteBytes(ini, before);
  ASSERT_TRUE(SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_READONLY));
  // Wine keeps the read-only attribute as missing Unix write permission,
  // which root does not heed: there the system itself writes the file.
  HANDLE probe = CreateFileA(ini.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    // GTEST_SKIP leaves the test at once, so the attribute has to be cleared before it.
    SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "the system writes read-only files for this user";
  }
  WindowSettings settings = DefaultSettings();
  // Differs from the 5 in the file, so a write that got through would change the bytes compared at
  // the end.
  settings.PostionX = 77;
  try {
    SaveSettings(ini, settings);
    // Reached only if SaveSettings returns. The failure is not fatal, so the attribute is still
    // cleared afterwards.
    ADD_FAILURE() << "a read-only file was written";
  } catch (const IniWriteError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Unable to write to \"" + ini + "\": " + TrimmedSystemText(ERROR_ACCESS_DENIED));
  }
  // Windows does not delete a read-only file, so the attribute must not outlast the test.
  SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
  // The first value was refused, so nothing after it was written either.
  EXPECT_EQ(ReadBytes(ini), before);
}

TEST_F(SettingsFile, DirectoryWhereTheFileShouldBe) {
  const std::string ini = Ini();
  ASSERT_TRUE(CreateDirectoryA(ini.c_str(), nullptr));
  // Loading treats a directory at the path like a missing file: defaults, and no exception.
  ExpectSame(DefaultSettings(), LoadSettings(ini));
  try {
    SaveSettings(ini, DefaultSettings());
    ADD_FAILURE() << "a directory was written as a settings file";
  } catch (const IniWriteError& e) {
    // Wine and Windows both refuse with "access denied" here.
    EXPECT_EQ(std::string(e.what()),
              "Unable to write to \"" + ini + "\": " + TrimmedSystemText(ERROR_ACCESS_DENIED));
  }
}

}  // namespace
}  // namespace veltrane
