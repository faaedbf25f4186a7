// The log box in process: its lines as the engine gives them, gathered
// during a run, and where the box wraps them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/control_ids.h"
#include "frontend/memo_log.h"
#include "frontend/word_break.h"
#include "platform/win32/sdk.h"
#include "tests/frontend/form_fixture.h"

namespace veltrane {
namespace {

using testing::FormTest;

// `text` in the ANSI code page; empty when the code page lacks a character.
std::string AnsiOf(const std::wstring& text) {
  const int in = static_cast<int>(text.size());
  BOOL lossy = FALSE;
  const int need = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), in, nullptr, 0,
                                       nullptr, &lossy);
  std::string bytes(static_cast<std::size_t>(need > 0 ? need : 0), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), in, bytes.data(), need, nullptr,
                      &lossy);
  return lossy ? std::string() : bytes;
}
using testing::WindowText;

TEST_F(FormTest, AppendLogAddsLastLines) {
  Open();
  HWND memo = Ctl(ids::kMemo1);
  form->AppendLog("first");
  form->AppendLog("");
  form->AppendLog("third");
  EXPECT_EQ(WindowText(memo), "first\r\n\r\nthird");
  // A wide box: the code page's characters come back as the bytes they
  // were: "café €" under 1252, and 工程籠 under 936, whose last byte is
  // that of "\".
  const std::string held =
      AnsiOf(GetACP() == 936 ? L"\u5DE5\u7A0B\u7C60 \u20AC" : L"caf\u00E9 \u20AC");
  ASSERT_FALSE(held.empty());
  form->AppendLog(held);
  EXPECT_EQ(WindowText(memo), "first\r\n\r\nthird\r\n" + held);

  // After text the user typed, too.
  SetWindowTextA(memo, "typed");
  form->AppendLog("next");
  EXPECT_EQ(WindowText(memo), "typed\r\nnext");
}

TEST_F(FormTest, LongLogIsNotCutAtTheEditBoxDefaultLimit) {
  Open();
  const std::string line(79, 'x');
  for (int i = 0; i < 600; ++i) form->AppendLog(line);  // about 48,000 characters
  const std::vector<std::string> lines = Log();
  ASSERT_EQ(lines.size(), 600u);
  EXPECT_EQ(lines.back(), line);
}

// During a run lines wait and go into the box together; the box then holds
// exactly what one line at a time would have given.
TEST_F(FormTest, LinesGatheredDuringARunEndAsOneAtATime) {
  struct Case {
    const char* before;  // typed into the box first
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {"", "", "a", "", "b"}}, {"", {"", ""}},          {"", {"only"}},
      {"typed", {"", "x"}},         {"typed\r\n", {"next"}},
  };
  Open();
  HWND memo = Ctl(ids::kMemo1);
  for (const Case& c : cases) {
    SCOPED_TRACE("before: [" + std::string(c.before) +
                 "] lines: " + std::to_string(c.lines.size()));
    SetWindowTextA(memo, c.before);
    for (const std::string& line : c.lines) form->AppendLog(line);
    const std::string one_at_a_time = WindowText(memo);

    SetWindowTextA(memo, c.before);
    form->SetGoEnabled(false);
    for (const std::string& line : c.lines) form->AppendLog(line);
    EXPECT_EQ(WindowText(memo), c.before) << "appended before its time";
    form->SetGoEnabled(true);
    EXPECT_EQ(WindowText(memo), one_at_a_time);
  }

  // Gathered lines go in once they have waited long enough, at the next
  // event processing.
  SetWindowTextA(memo, "");
  form->SetGoEnabled(false);
  form->AppendLog("waited");
  Sleep(MemoLog::kGatherMs + 20);
  form->PumpEvents();
  EXPECT_EQ(WindowText(memo), "waited");
  form->SetGoEnabled(true);

  // However many lines come, none goes in before its time: each append
  // costs the more the longer the box's text, whatever it adds.
  std::vector<std::string> many;
  for (std::size_t i = 0; i < 3000; ++i) many.push_back(i % 7 == 1 ? "" : std::to_string(i));
  SetWindowTextA(memo, "");
  for (const std::string& line : many) form->AppendLog(line);
  const std::string one_at_a_time = WindowText(memo);
  SetWindowTextA(memo, "");
  form->SetGoEnabled(false);
  for (const std::string& line : many) form->AppendLog(line);
  Sleep(20);  // events are processed at most every 10 ms
  form->PumpEvents();
  EXPECT_EQ(WindowText(memo), "") << "appended before its time";
  Sleep(MemoLog::kGatherMs + 20);
  form->PumpEvents();
  const std::string slice = WindowText(memo);
  EXPECT_FALSE(slice.empty()) << "nothing went in once the lines had waited";
  EXPECT_EQ(slice, one_at_a_time.substr(0, slice.size()));
  form->SetGoEnabled(true);
  DrainLog();
  EXPECT_EQ(WindowText(memo), one_at_a_time);
}

// Repainted only now and then while lines wait, the box still shows the
// run's last lines as soon as the run ends.
TEST_F(FormTest, TheRunsLastLinesArePaintedAtOnce) {
  Open(SW_SHOWNORMAL);
  HWND memo = Ctl(ids::kMemo1);
  form->SetGoEnabled(false);
  for (int i = 0; i < 3000; ++i) form->AppendLog(std::to_string(i));
  Sleep(MemoLog::kGatherMs + 20);
  form->PumpEvents();  // a first slice goes in, and is painted
  ValidateRect(memo, nullptr);
  form->SetGoEnabled(true);
  DrainLog();
  RECT update;
  EXPECT_TRUE(GetUpdateRect(memo, &update, FALSE)) << "the last lines are not painted";
}

std::wstring WideText(HWND box) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(box)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(box, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The box breaks the log's lines with the log's own breaker, whose cost
// does not grow with the text: after a blank, or inside a run without
// blanks that does not fit on a line, never after a hyphen or a separator.
TEST_F(FormTest, LogBoxWrapsOnlyAfterBlanksOrInARunTooLongForALine) {
  Open();
  HWND memo = Ctl(ids::kMemo1);
  EXPECT_TRUE(IsWindowUnicode(memo));
  EXPECT_EQ(reinterpret_cast<EDITWORDBREAKPROCW>(SendMessageW(memo, EM_GETWORDBREAKPROC, 0, 0)),
            &BreakAtBlanks);

  std::string hyphens;
  for (char c = 'a'; c <= 'z'; ++c) hyphens += std::string(1, c) + "-";
  const std::string copy = "Error in copy: File exists. Z:\\tmp\\src\\" + hyphens +
                           "\\f.c  to  Z:\\tmp\\labz/" + hyphens + "/f.c";
  std::string run = "Z:";
  for (int i = 0; i < 8; ++i) run += "\\long-folder/name";
  for (const std::string& line : {copy, run, copy}) form->AppendLog(line);

  const std::wstring text = WideText(memo);
  const auto lines = static_cast<int>(SendMessageW(memo, EM_GETLINECOUNT, 0, 0));
  int after_blank = 0;
  int in_run = 0;
  std::size_t start = 0;
  for (int l = 1; l < lines; ++l) {
    const auto next = static_cast<std::size_t>(SendMessageW(memo, EM_LINEINDEX, l, 0));
    ASSERT_GT(next, start);
    const std::wstring shown = text.substr(start, next - start);
    start = next;
    if (shown.size() >= 2 && shown.substr(shown.size() - 2) == L"\r\n") continue;
    if (shown.back() == L' ' || shown.back() == L'\t') {
      ++after_blank;
    } else {
      EXPECT_EQ(shown.find_first_of(L" \t"), std::wstring::npos)
          << "broken after " << ::testing::PrintToString(shown);
      ++in_run;
    }
  }
  EXPECT_GT(after_blank, 0);
  EXPECT_GT(in_run, 0);
}

}  // namespace
}  // namespace veltrane
