// Chinese folder and file names in the window, typed and chosen, under the
// code page the tests run with. Under 936 116 common characters end in the
// byte of "\" (籠 BB 5C, 嘰 87 5C, 淺 9C 5C); under 1252 no Chinese name has
// an ANSI path at all. Which of the two holds is asked of the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/folder_dialog_driver.h"

namespace e2e {
namespace {

using namespace veltrane::ids;
using namespace std::chrono_literals;

using CodePage = E2eTest;

const std::wstring kProject = L"\u5DE5\u7A0B\u7C60";  // 工程籠
const std::wstring kJi = L"\u5630";                   // 嘰
const std::wstring kQian = L"\u6DFA";                 // 淺
const std::wstring kPlain = L"\u666E\u901A";          // 普通: no such byte
const std::string kTagged = "int a; /* Tag_SC */\r\n";

std::wstring wide(const std::string& ansi) {
  const int size = static_cast<int>(ansi.size());
  const int count = MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, nullptr, 0);
  std::wstring out(static_cast<size_t>(count > 0 ? count : 0), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, out.data(), count);
  return out;
}

// `text` in the ANSI code page, with the flags `exact` asks for: true gives
// false where a character has no exact form, false gives what an ANSI call
// gets ("?" or a look-alike).
bool toAnsi(const std::wstring& text, std::string& out, bool exact = true) {
  const int size = static_cast<int>(text.size());
  const DWORD flags = exact ? WC_NO_BEST_FIT_CHARS : 0;
  BOOL lossy = FALSE;
  BOOL* lossy_at = exact ? &lossy : nullptr;
  const int count =
      WideCharToMultiByte(CP_ACP, flags, text.data(), size, nullptr, 0, nullptr, lossy_at);
  out.assign(static_cast<size_t>(count > 0 ? count : 0), '\0');
  WideCharToMultiByte(CP_ACP, flags, text.data(), size, out.data(), count, nullptr, lossy_at);
  return !lossy;
}

std::string asAnsiCallsGetIt(const std::wstring& text) {
  std::string out;
  toAnsi(text, out, false);
  return out;
}

void makeDirsW(const std::wstring& path) {
  for (size_t at = path.find(L'\\', 3);; at = path.find(L'\\', at + 1)) {
    const std::wstring part = path.substr(0, at);
    if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      throw std::runtime_error("cannot make a directory: " + utf8(part));
    if (at == std::wstring::npos) return;
  }
}

void writeFileW(const std::wstring& path, const std::string& bytes) {
  makeDirsW(path.substr(0, path.rfind(L'\\')));
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + utf8(path));
  DWORD written = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

std::string readFileW(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes(4096, '\0');
  DWORD got = 0;
  ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(h);
  bytes.resize(got);
  return bytes;
}

bool existsW(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether the code page holds the Chinese names, asked; and that what
// follows from it holds: 936 and 籠 a lead byte and "\", or neither.
bool chineseNamesHeld() {
  std::string bytes;
  const bool held = toAnsi(kProject + kJi + kQian + kPlain, bytes);
  if (held) {
    EXPECT_EQ(GetACP(), 936u);
    EXPECT_TRUE(IsDBCSLeadByte(0xBB));
    std::string last;
    toAnsi(L"\u7C60", last);
    EXPECT_EQ(last, "\xBB\\");
  } else {
    EXPECT_FALSE(IsDBCSLeadByte(0xBB));
  }
  return held;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += "\n  | " + l;
  return s;
}

// A source whose last character ends in the byte of "\" had its mirror
// made inside itself (typed with or without the separator), and one a
// level deeper showed "籠\\labz" in the log.
TEST_F(CodePage, SourcesEndingInTheSeparatorsByteAreCollectedBesideThem) {
  const bool held = chineseNamesHeld();
  const std::wstring base = wide(dir()) + L"\\";
  struct Case {
    std::wstring source;  // below the test's directory
    bool trailing;        // typed with its separator
    std::wstring file;    // below the source
    std::wstring mirror;  // below the test's directory
  } const cases[] = {
      {L"t0\\" + kProject, false, L"a.c", L"t0\\labz"},
      {L"t1\\" + kProject, true, L"a.c", L"t1\\labz"},
      {L"t2\\" + kJi, false, kQian + L"\\" + kJi + L".c", L"t2\\labz"},
      {L"t3\\" + kQian, true, L"a.c", L"t3\\labz"},
      {L"t4\\" + kProject + L"\\" + kPlain, false, L"a.c", L"t4\\" + kProject + L"\\labz"},
  };
  for (const Case& c : cases) writeFileW(base + c.source + L"\\" + c.file, kTagged);

  RunningApp app(dir());
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    const std::wstring typed = base + c.source + (c.trailing ? L"\\" : L"");
    SCOPED_TRACE(utf8(typed));
    app.setTextW(kEdit1, typed);
    app.click(kButton2);
    if (held) {
      std::string source, mirror;
      toAnsi(base + c.source + L"\\", source);
      toAnsi(base + c.mirror + L"\\", mirror);
      expected.push_back("Found files have been saved to " + mirror);
      expected.push_back("...........Done");
      ASSERT_TRUE(app.waitUntil([&] { return app.logLines() == expected; }, 20s))
          << "log:" << joined(app.logLines());
      EXPECT_EQ(app.text(kEdit1), source);
      EXPECT_EQ(readFileW(base + c.mirror + L"\\" + c.file), kTagged);
    } else {
      // No ANSI path leads there: the box gives the run "?" for each
      // character, a name that is nowhere.
      expected.push_back("\"" + asAnsiCallsGetIt(typed) + "\" DOESNOT Exist");
      ASSERT_TRUE(app.waitUntil([&] { return app.logLines() == expected; }, 20s))
          << "log:" << joined(app.logLines());
      EXPECT_FALSE(existsW(base + c.mirror));
    }
    EXPECT_FALSE(existsW(base + c.source + L"\\labz"));
    EXPECT_TRUE(app.enabled(kButton2));
  }
}

// Chosen with Choose, such a folder was refused at Go! as a drive root.
TEST_F(CodePage, AFolderChosenEndingInTheSeparatorsByteIsCollectedBesideIt) {
  const bool held = chineseNamesHeld();
  const std::wstring base = wide(dir()) + L"\\pick\\";
  const std::wstring picked = base + kProject;
  writeFileW(picked + L"\\" + kQian + L".c", kTagged);

  RunningApp app(dir());
  OpenDialog d = pressChoose(app);
  ASSERT_NE(d.dialog, nullptr) << "no folder dialog appeared";
  ASSERT_EQ(selectFolder(app, d, picked, kProject), kProject) << "not selected: " << utf8(picked);
  ASSERT_TRUE(press(app, d, IDOK)) << "the dialog stayed open";
  ASSERT_TRUE(app.waitUntil([&] { return app.text(kEdit1) != "<...Source...>"; }, 5s));
  EXPECT_EQ(app.logLines(), std::vector<std::string>{});
  // The shell's path in the code page, as an ANSI call gets it.
  EXPECT_EQ(app.text(kEdit1), asAnsiCallsGetIt(picked) + "\\");

  app.click(kButton2);
  std::vector<std::string> expected;
  if (held) {
    std::string mirror;
    toAnsi(base + L"labz\\", mirror);
    expected = {"Found files have been saved to " + mirror, "...........Done"};
  } else {
    expected = {"\"" + asAnsiCallsGetIt(picked) + "\\\" DOESNOT Exist"};
  }
  ASSERT_TRUE(app.waitUntil([&] { return app.logLines() == expected; }, 20s))
      << "log:" << joined(app.logLines());
  EXPECT_EQ(readFileW(base + L"labz\\" + kQian + L".c"), held ? kTagged : "<missing>");
  EXPECT_FALSE(existsW(picked + L"\\labz"));
}

// The prompt is held as the twelve code page 936 bytes of "请选择路径：".
// Under 936 they are the code page's own; under 1252 an ANSI dialog would
// show them as "ÇëÑ¡ÔñÂ·¾¶£º", and the program converts them from 936
// itself, so the Chinese shows on every code page.
TEST_F(CodePage, FolderPromptIsTheTwelveBytesRendered) {
  const std::string bytes = "\xC7\xEB\xD1\xA1\xD4\xF1\xC2\xB7\xBE\xB6\xA3\xBA";
  std::wstring prompt(16, L'\0');
  prompt.resize(static_cast<size_t>(
      MultiByteToWideChar(936, 0, bytes.data(), 12, prompt.data(), int(prompt.size()))));
  ASSERT_EQ(prompt, L"\u8BF7\u9009\u62E9\u8DEF\u5F84\uFF1A");
  const std::wstring as_acp = wide(bytes);
  if (GetACP() == 936) {
    EXPECT_EQ(as_acp, prompt);
  } else {
    EXPECT_EQ(as_acp.size(), 12u) << "1252 reads each byte as a character";
  }

  RunningApp app(dir());
  OpenDialog d = pressChoose(app);
  ASSERT_NE(d.dialog, nullptr) << "no folder dialog appeared";
  EXPECT_NE(std::find(d.statics.begin(), d.statics.end(), prompt), d.statics.end())
      << "no static text holds the prompt";
  EXPECT_EQ(std::find(d.statics.begin(), d.statics.end(), as_acp) != d.statics.end(),
            GetACP() == 936);
  EXPECT_EQ(screenshot("folder-dialog-cp" + std::to_string(GetACP()) + ".png"), "");
  ASSERT_TRUE(press(app, d, IDCANCEL)) << "the dialog stayed open";
  EXPECT_TRUE(app.waitForLogLine("Please choose a directory", 5s));
}

}  // namespace
}  // namespace e2e
