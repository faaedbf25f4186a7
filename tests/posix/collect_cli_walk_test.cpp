// veltrane-collect end to end: what its walk meets, entries that are no disk
// file, links, and the leftovers of earlier runs it removes.

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "collect_cli_fixture.h"
#include "platform/temporary_name.h"

namespace veltrane {
namespace {

using testing::CollectCli;
using testing::Result;

TEST_F(CollectCli, PassesOverWhatIsNoDiskFileOrLeadsBackWithoutBlocking) {
  Write("src/a.c", "Tag_SC");
  Write("src/d/b.c", "Tag_SC");
  ASSERT_EQ(mkfifo(Path("src/d/pipe.c").c_str(), 0600), 0);
  std::filesystem::create_symlink(Path("src"), Path("src/d/up"));
  Result r = Collect({Path("src")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "Passed over \"" + Path("src/d/pipe.c") + "\": not a disk file"));
  // The loop is caught on real inodes; the line's wording is the engine tests' to pin.
  const std::string loop =
      "\"" + Path("src/d/up") + "\": it leads back to \"" + Path("src") + "/\"";
  EXPECT_EQ(std::count_if(r.out.begin(), r.out.end(),
                          [&](const std::string& line) {
                            return line.rfind("Passed over ", 0) == 0 && line.ends_with(loop);
                          }),
            1)
      << ::testing::PrintToString(r.out);
  EXPECT_EQ(Read("labz/a.c"), "Tag_SC");
  EXPECT_EQ(Read("labz/d/b.c"), "Tag_SC");
  EXPECT_FALSE(std::filesystem::exists(Path("labz/d/pipe.c")));
  EXPECT_FALSE(std::filesystem::exists(Path("labz/d/up")));
}

TEST_F(CollectCli, ParentStepAfterALinkWalksTheDirectoryTheKernelReaches) {
  Write("real/src/k.c", "Tag_SC");
  Write("src/l.c", "Tag_SC");  // where a lexical ".." would lead instead
  std::filesystem::create_directories(Path("real/inner"));
  std::filesystem::create_symlink(Path("real/inner"), Path("link"));
  char* resolved = realpath(Path("real").c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string real = resolved;
  std::free(resolved);

  Result r = Collect({Path("link/../src")});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out[0], "Found files have been saved to " + real + "/labz/");
  EXPECT_EQ(Read("real/labz/k.c"), "Tag_SC");
  EXPECT_FALSE(std::filesystem::exists(Path("labz")));
}

TEST_F(CollectCli, OnlyTheProgramsOwnLeftoversGoAndEachRemovalIsLogged) {
  Write("src/a.c", "Tag_SC");
  Write("src/d/b.c", "Tag_SC");
  ASSERT_EQ(Collect({Path("src")}).status, 0);
  const std::string beside_copy = "labz/" + TemporaryName(1);
  const std::string beside_refusal = "labz/d/" + TemporaryName(2);
  const std::string linked = "labz/d/" + TemporaryName(3);
  Write(beside_copy, "half a copy");
  Write(beside_refusal, "half a copy");
  Write("labz/~vtn-abc.partial", "the user's own");
  Write("outside/precious.txt", "precious");
  std::filesystem::create_symlink(Path("outside/precious.txt"), Path(linked));
  // A mirror folder that is a link: the copy goes through it, the sweep
  // takes nothing there.
  const std::string beyond = "outside/" + TemporaryName(4);
  Write(beyond, "precious");
  std::filesystem::create_directory_symlink(Path("outside"), Path("labz/e"));
  Write("src/e/f.c", "Tag_SC");
  Write("src/c.c", "Tag_SC");

  Result r = Collect({Path("src")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read("labz/c.c"), "Tag_SC");
  EXPECT_EQ(Read("outside/f.c"), "Tag_SC");
  EXPECT_EQ(Read(beyond), "precious");
  EXPECT_FALSE(std::filesystem::exists(Path(beside_copy)));
  EXPECT_FALSE(std::filesystem::exists(Path(beside_refusal)));
  EXPECT_EQ(Read("labz/~vtn-abc.partial"), "the user's own");
  EXPECT_TRUE(std::filesystem::is_symlink(Path(linked)));
  EXPECT_EQ(Read("outside/precious.txt"), "precious");
  const Lines removed = {"Removed an interrupted copy: " + Path(beside_copy),
                         "Removed an interrupted copy: " + Path(beside_refusal)};
  for (const std::string& line : removed) {
    EXPECT_NE(std::find(r.out.begin(), r.out.end(), line), r.out.end()) << line;
  }
}

// What a killed run left while it wrote the index or the report goes with
// the next run that writes there, each named; what the program cannot
// prove its own stays, and so does a file of that form inside the source.
TEST_F(CollectCli, LeftoversOfKilledIndexAndReportWritesAreRemovedAndNamed) {
  Write("src/a.c", "Tag_SC");
  const std::string in_index = "cache/" + TemporaryName(5);
  const std::string linked = "cache/" + TemporaryName(6);
  const std::string beside_report = "out/" + TemporaryName(7);
  const std::string in_source = "src/" + TemporaryName(8);
  Write(in_index, "half an index");
  Write("outside/precious.txt", "precious");
  std::filesystem::create_symlink(Path("outside/precious.txt"), Path(linked));
  Write(beside_report, "half a report");
  Write(in_source, "a source's");

  // A dry run removes nothing.
  Result r = Collect(
      {"--dry-run", "--index-dir", Path("cache"), "--report", Path("out/r.csv"), Path("src")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(Path(in_index)));
  EXPECT_TRUE(std::filesystem::exists(Path(beside_report)));

  r = Collect({"--index-dir", Path("cache"), "--report", Path("out/r.csv"), Path("src")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(Path(in_index)));
  EXPECT_FALSE(std::filesystem::exists(Path(beside_report)));
  EXPECT_TRUE(Has(r.out, "Removed an interrupted write: " + Path(in_index))) << r.out_bytes;
  EXPECT_NE(r.err.find("veltrane-collect: Removed an interrupted write: " + Path(beside_report)),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(Path(linked)));
  EXPECT_EQ(Read("outside/precious.txt"), "precious");

  // A report inside the source is refused, so nothing is swept there.
  r = Collect({"--no-index", "--report", Path("src/r.csv"), Path("src")});
  EXPECT_EQ(r.status, 64) << r.err;
  EXPECT_EQ(Read(in_source), "a source's");
}

}  // namespace
}  // namespace veltrane
