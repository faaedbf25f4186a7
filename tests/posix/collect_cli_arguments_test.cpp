// veltrane-collect end to end: its options, and the usage errors of those
// that cannot be meant, which touch nothing.

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "collect_cli_fixture.h"

namespace veltrane {
namespace {

using testing::CollectCli;
using testing::Result;

TEST_F(CollectCli, OptionsStandForTheBoxes) {
  Write("src/a.q", "MARK");
  Write("src/b.c", "Tag_SC");
  EXPECT_EQ(Collect({"--ext", ".q", "--tag", "MARK", Path("src")}).status, 0);
  EXPECT_EQ(Read("labz/a.q"), "MARK");
  EXPECT_FALSE(std::filesystem::exists(Path("labz/b.c")));
  Result empty = Collect({"--tag", "", Path("src")});
  EXPECT_EQ(empty.status, 0);
  EXPECT_FALSE(std::filesystem::exists(Path("labz/b.c")));
}

TEST_F(CollectCli, WrongReportOptionsAreUsageErrorsThatTouchNothing) {
  Write("src/a.c", "Tag_SC");
  const std::vector<std::string> cases[] = {
      {"--report", Path("run.txt"), Path("src")},
      {"--report", Path("run.jsonl.old"), Path("src")},
      {"--report-all", Path("src")},
      {"--report-all", "--dry-run", "--fail-on-stale", Path("src")},
  };
  for (const auto& args : cases) {
    const Result r = Collect(args);
    EXPECT_EQ(r.status, 64) << ::testing::PrintToString(args);
    EXPECT_TRUE(r.out.empty()) << ::testing::PrintToString(r.out);
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Path("labz")));
    EXPECT_FALSE(std::filesystem::exists(Path("run.txt")));
  }

  // A report that cannot be written fails the run that made it.
  const std::string unwritable = Path("no such dir/run.jsonl");
  const Result r = Collect({"--report", unwritable, Path("src")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "veltrane-collect: cannot write the report \"" + unwritable +
                       "\": " + std::strerror(ENOENT) + "\n");
  EXPECT_EQ(Read("labz/a.c"), "Tag_SC");
}

// Values a run cannot mean are refused before anything is done: an empty
// or missing one (the next option taken for it), a worker count that is
// no small decimal number, and an index directory that the run would walk
// as part of the source or count as a mirror file, by any path.
TEST_F(CollectCli, OptionValuesThatCannotBeMeantAreUsageErrorsThatTouchNothing) {
  Write("src/a.c", "Tag_SC");
  std::filesystem::create_directories(Path("src/sub"));
  std::filesystem::create_symlink(Path("src/sub"), Path("into-src"));
  const std::string src = Path("src");
  const struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--index-dir", "", src}, "--index-dir needs a directory"},
      {{"--index-dir", "--summary", src}, "looks like an option"},
      {{"--report", "--summary", src}, "looks like an option"},
      {{"--tag", "--summary", src}, "which is an option"},
      {{"--read-ahead", "0x10", src}, "--read-ahead takes a whole number from 0 to 64"},
      {{"--read-ahead", "65", src}, "--read-ahead takes"},
      {{"--read-ahead", " 8", src}, "--read-ahead takes"},
      {{"--read-ahead", "", src}, "--read-ahead takes"},
      {{"--index-dir", Path("src/idx"), src}, "lies inside the source"},
      {{"--index-dir", Path("src"), src}, "lies inside the source"},
      {{"--index-dir", Path("labz/idx"), src}, "lies inside the mirror"},
      {{"--index-dir", Path("into-src/idx"), src}, "lies inside the source"},
      {{"--index-dir", Path("into-src/../idx"), src}, "lies inside the source"},
      // The report is the run's output as the index is.
      {{"--report", Path("src/run.csv"), src},
       "the report \"" + Path("src/run.csv") + "\" lies inside the source"},
      {{"--report", Path("labz/run.csv"), src}, "lies inside the mirror"},
      {{"--report", Path("into-src/run.jsonl"), src}, "lies inside the source"},
      {{"--report", Path("fifo.csv"), src}, "is not a plain file, and is not replaced"},
      {{"--report", Path("dir.csv"), src}, "is not a plain file, and is not replaced"},
  };
  ASSERT_EQ(::mkfifo(Path("fifo.csv").c_str(), 0600), 0);
  std::filesystem::create_directories(Path("dir.csv"));
  for (const Case& c : cases) {
    const Result r = Collect(c.args);
    EXPECT_EQ(r.status, 64) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(r.out.empty()) << ::testing::PrintToString(r.out);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Path("labz")));
    EXPECT_FALSE(std::filesystem::exists(Path("src/idx")));
    EXPECT_FALSE(std::filesystem::exists(Path("src/sub/idx")));
    EXPECT_FALSE(std::filesystem::exists(Path("src/run.csv")));
    EXPECT_EQ(std::filesystem::status(Path("fifo.csv")).type(), std::filesystem::file_type::fifo);
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--read-ahead", "64", src},
        std::vector<std::string>{"--read-ahead", "0", "--index-dir", Path("idx"), src}}) {
    const Result r = Collect(args);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args) << r.err;
  }
}

}  // namespace
}  // namespace veltrane
