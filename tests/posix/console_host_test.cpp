/*
 * Drives a ConsoleHost over two temporary files that take its log and its status line, then
 * compares the exact bytes each received, once as a terminal and once not.
 */
#include "app/console_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace veltrane {
namespace {

std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(ConsoleHost, StatusOverwritesItselfOnATerminalOnlyAndNeverMixesWithTheLog) {
  struct Case {
    bool terminal;
    std::string status;
  } const cases[] = {
      // "x" blanks what "abc" left behind; the log line clears the status first.
      {true, "\rabc\rx  \rx\r \r\ryz\r  \r"},
      {false, ""},
  };
  for (const auto& c : cases) {
    std::FILE* log = std::tmpfile();
    std::FILE* status = std::tmpfile();
    {
      // The host must be gone before the files are read: its destructor writes the last "\r  \r",
      // which blanks the two columns of "yz".
      ConsoleHost host("src", "", "", log, status, c.terminal);
      host.SetStatus("abc");
      host.SetStatus("x");
      host.AppendLog("line");
      host.SetStatus("yz");
    }
    EXPECT_EQ(Contents(log), "line\n") << "terminal " << c.terminal;
    EXPECT_EQ(Contents(status), c.status) << "terminal " << c.terminal;
    std::fclose(log);
    std::fclose(status);
  }
}

}  // namespace
}  // namespace veltrane
