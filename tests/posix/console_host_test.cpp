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

TEST(ConsoleHost, StatusOverwritesItselfOnATerminalAndNeverMixesWithTheLog) {
  std::FILE* log = std::tmpfile();
  std::FILE* status = std::tmpfile();
  {
    ConsoleHost host("src", "", "", log, status, /*status_is_terminal=*/true);
    host.SetStatus("abc");
    host.SetStatus("x");  // blanks what "abc" left behind
    host.AppendLog("line");
    host.SetStatus("yz");
  }
  EXPECT_EQ(Contents(log), "line\n");
  EXPECT_EQ(Contents(status), "\rabc\rx  \rx\r \r\ryz\r  \r");
  std::fclose(log);
  std::fclose(status);
}

TEST(ConsoleHost, StatusIsDroppedWhenItsStreamIsNoTerminal) {
  std::FILE* log = std::tmpfile();
  std::FILE* status = std::tmpfile();
  {
    ConsoleHost host("src", "", "", log, status, /*status_is_terminal=*/false);
    host.SetStatus("abc");
    host.AppendLog("line");
  }
  EXPECT_EQ(Contents(log), "line\n");
  EXPECT_EQ(Contents(status), "");
  std::fclose(log);
  std::fclose(status);
}

}  // namespace
}  // namespace veltrane
