// veltrane-collect end to end: its report, JSON lines or CSV, and its dry
// run.

#include <gmock/gmock.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "collect_cli_fixture.h"
#include "platform/temporary_name.h"

namespace veltrane {
namespace {

using testing::CollectCli;
using testing::Result;

// A JSON string as the report writes it, or null for an absent field. The
// tests' names need no escapes beyond quotes and backslashes.
std::string JsonField(const std::string& text) {
  // An empty string stands for an absent field, so a test passes "" where it expects null and
  // cannot ask for an empty JSON string.
  if (text.empty()) return "null";
  std::string quoted = "\"";
  for (const char c : text) {
    // The backslash goes in before the character it escapes: a"b becomes "a\"b" with its outer
    // quotes.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Records are compared byte for byte, so the key order and the lack of spaces count. The outcome
// goes in unescaped and must be a plain word. JsonRecord("", "m", "orphan") gives
// {"source":null,"mirror":"m","outcome":"orphan","reason":null}.
std::string JsonRecord(const std::string& source, const std::string& mirror,
                       const std::string& outcome, const std::string& reason = "") {
  return "{\"source\":" + JsonField(source) + ",\"mirror\":" + JsonField(mirror) +
         ",\"outcome\":\"" + outcome + "\",\"reason\":" + JsonField(reason) + "}";
}

// Well-formed UTF-8 by the Unicode standard's table: no overlong forms, no
// surrogates, nothing past U+10FFFF.
bool IsUtf8(const std::string& text) {
  // Where char is signed, bytes from 0x80 up would be negative and fail the range checks below,
  // hence the unsigned view.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = s[i];
    // The lead byte sets how many bytes must follow; low and high bound the first of those only,
    // and some lead bytes narrow them.
    std::size_t more = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // 0xC0 and 0xC1 fall through to the final else: they could only spell values below 0x80, which
    // take one byte.
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      // After 0xE0 a second byte below 0xA0 would spell a value under U+0800, an overlong form;
      // after 0xED one above 0x9F would spell a surrogate.
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      // After 0xF0 a second byte below 0x90 would spell a value under U+10000; after 0xF4 one
      // above 0x8F would pass U+10FFFF.
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // i + more is the index of the sequence's last byte, so a cut-off sequence is refused before
    // anything past the end is read. With size 3, i = 1 and more = 2, the index 3 is out of range.
    if (i + more >= text.size()) return false;
    if (s[i + 1] < low || s[i + 1] > high) return false;
    for (std::size_t k = 2; k <= more; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    }
    i += more + 1;
  }
  return true;
}

// A report record with paths relative to a case's directory; empty for an
// absent field.
struct Rec {
  std::string source;
  std::string mirror;
  std::string outcome;
};

// Each case: the same tree, maybe collected once and changed, then one run
// with --report, one with --fail-on-stale and one with neither.
TEST_F(CollectCli, ReportTellsEveryTaggedFileAndOrphanAndAddsNothingToTheLog) {
  struct Case {
    const char* what;
    bool earlier_run;
    std::vector<std::pair<std::string, std::string>> changes;  // after the earlier run
    std::vector<Rec> report;
    int fail_on_stale;
  } const cases[] = {
      {"first run",
       false,
       {},
       {{"src/a.c", "labz/a.c", "copied"}, {"src/d/b.h", "labz/d/b.h", "copied"}},
       0},
      {"second run, nothing changed",
       true,
       {},
       {{"src/a.c", "labz/a.c", "identical"}, {"src/d/b.h", "labz/d/b.h", "identical"}},
       0},
      {"source grown after its copy",
       true,
       {{"src/a.c", "Tag_SC a, edited"}},
       {{"src/a.c", "labz/a.c", "stale"}, {"src/d/b.h", "labz/d/b.h", "identical"}},
       3},
      {"source edited to the same size, its time kept",
       true,
       {{"src/d/b.h", "Tag_SC B"}},
       {{"src/a.c", "labz/a.c", "identical"}, {"src/d/b.h", "labz/d/b.h", "stale"}},
       3},
      {"source untagged, a mirror file of no source, one named like a temporary",
       true,
       {{"src/a.c", "plain a"},
        {"labz/d/old.h", "Tag_SC old"},
        {"labz/d/~vtn-1-2-3.partial", "the user's own"}},
       {{"", "labz/a.c", "orphan"},
        {"src/d/b.h", "labz/d/b.h", "identical"},
        {"", "labz/d/old.h", "orphan"},
        {"", "labz/d/~vtn-1-2-3.partial", "orphan"}},
       3},
  };
  // The reports lie outside the case directories and are shared by all cases, so the check after
  // the loop sees whatever any of the runs left there.
  std::filesystem::create_directories(Path("reports"));
  const std::string report = Path("reports/run.jsonl");
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has a tree of its own, case1/, case2/ and so on, so no mirror carries over into
    // the next case.
    const std::string dir = "case" + std::to_string(++number) + "/";
    const std::string src = PrepareCase(dir, c.earlier_run, c.changes);
    // Runs that copy start again from the same state.
    auto again = [&] {
      // A first run fills the mirror, and the next would then log refused copies instead of making
      // them, so the logs could not be equal. After an earlier run both tagged files have their
      // mirror files already and no run here copies, so nothing needs resetting.
      if (!c.earlier_run) std::filesystem::remove_all(Path(dir + "labz"));
    };

    const Result reported = Collect({"--report", report, src});
    EXPECT_EQ(reported.status, 0);
    EXPECT_EQ(reported.err, "");
    Lines expected;
    for (const Rec& r : c.report) {
      expected.push_back(JsonRecord(r.source.empty() ? "" : Path(dir + r.source),
                                    r.mirror.empty() ? "" : Path(dir + r.mirror), r.outcome));
    }
    // Records come in the order the file system lists the entries, so only their set is checked.
    EXPECT_THAT(ReportLines("reports/run.jsonl"), ::testing::UnorderedElementsAreArray(expected));

    again();
    const Result strict = Collect({"--fail-on-stale", src});
    // An orphan alone is enough for status 3, as the last case shows; without the option the same
    // trees end with 0.
    EXPECT_EQ(strict.status, c.fail_on_stale);
    EXPECT_EQ(strict.out_bytes, reported.out_bytes);
    EXPECT_EQ(strict.err, "");

    again();
    const Result plain = Collect({src});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out_bytes, reported.out_bytes);
  }
  // Each report replaced the one before, and no temporary stayed beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Path("reports"))) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(names, ::testing::ElementsAre("run.jsonl"));
}

TEST_F(CollectCli, DryRunChangesNothingAndTellsWhatARunWouldDo) {
  struct Case {
    const char* what;
    bool earlier_run;
    std::vector<std::pair<std::string, std::string>> changes;
    // Orphans appear in the report only and get no line here: the second case has three records
    // but two log lines.
    std::vector<std::pair<std::string, std::string>> log;  // line's start, file below src
    std::vector<Rec> report;
  } const cases[] = {
      {"first run",
       false,
       {},
       {{"Would copy: ", "a.c"}, {"Would copy: ", "d/b.h"}},
       {{"src/a.c", "labz/a.c", "would-copy"}, {"src/d/b.h", "labz/d/b.h", "would-copy"}}},
      {"after a run: a stale copy, an untagged source and a new file",
       true,
       {{"src/a.c", "Tag_SC a, edited"}, {"src/d/b.h", "plain b"}, {"src/d/f.c", "Tag_SC f"}},
       {{"Exists already: ", "a.c"}, {"Would copy: ", "d/f.c"}},
       {{"src/a.c", "labz/a.c", "stale"},
        {"src/d/f.c", "labz/d/f.c", "would-copy"},
        {"", "labz/d/b.h", "orphan"}}},
  };
  std::filesystem::create_directories(Path("reports"));
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = "case" + std::to_string(++number) + "/";
    const std::string src = PrepareCase(dir, c.earlier_run, c.changes);
    // Taken after the preparation, so that only the dry runs can make a difference. The report
    // goes to reports/, outside this tree, and does not disturb the comparison.
    const Lines before = Listing(dir);

    const Result reported = Collect({"--dry-run", "--report", Path("reports/dry.jsonl"), src});
    EXPECT_EQ(reported.status, 0);
    EXPECT_EQ(Listing(dir), before);
    EXPECT_EQ(std::filesystem::exists(Path(dir + "labz")), c.earlier_run);
    Lines log;
    for (const auto& [start, rel] : c.log) {
      log.push_back(start + Path(dir + "src/" + rel) + "  to  " + Path(dir + "labz/" + rel));
    }
    const Lines closing = {"Found files have been saved to " + Path(dir + "labz") + "/",
                           "...........Done"};
    // This must stop the test on a mismatch: with fewer than two lines, end() - 2 below would
    // point before the beginning.
    ASSERT_EQ(reported.out.size(), log.size() + 2) << ::testing::PrintToString(reported.out);
    EXPECT_THAT(Lines(reported.out.begin(), reported.out.end() - 2),
                ::testing::UnorderedElementsAreArray(log));
    EXPECT_EQ(Lines(reported.out.end() - 2, reported.out.end()), closing);
    Lines expected;
    for (const Rec& r : c.report) {
      expected.push_back(JsonRecord(r.source.empty() ? "" : Path(dir + r.source),
                                    r.mirror.empty() ? "" : Path(dir + r.mirror), r.outcome));
    }
    EXPECT_THAT(ReportLines("reports/dry.jsonl"), ::testing::UnorderedElementsAreArray(expected));

    // No reset is needed between the two runs, since the first has just been shown to leave the
    // tree as it was.
    const Result plain = Collect({"--dry-run", src});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out_bytes, reported.out_bytes);
    EXPECT_EQ(Listing(dir), before);
  }
}

// The report ends with the file that ended the run; the mirror is not
// searched for orphans, since tagged files after it were never seen.
TEST_F(CollectCli, RunEndedByAFileErrorReportsUpToThatFileAndNoOrphans) {
  // The first run mirrors these four; the changes after it make c.c stale and e.c new, so that the
  // records before the failure can differ in outcome.
  for (const char* name : {"a.c", "b.c", "c.c", "d.c"}) Write(std::string("src/") + name, "Tag_SC");
  ASSERT_EQ(Collect({Path("src")}).status, 0);
  Change("src/c.c", "Tag_SC, edited");
  Write("src/e.c", "Tag_SC");
  Write("labz/zz.c", "a mirror file of no source");
  // Reading this from offset 0 fails with EIO, even for root.
  std::filesystem::create_symlink("/proc/self/mem", Path("src/bad.c"));
  const std::string reason = std::strerror(EIO);
  const std::string message = "Cannot read file \"" + Path("src/bad.c") + "\": " + reason;

  // The walk takes the directory in the order it lists.
  Lines expected;
  // The expected records depend on this listing giving the same order as the run's, so nothing may
  // be added to or removed from src in between. If it lists e.c, a.c, bad.c, c.c, the report is
  // copied, identical, failed, and c.c is left out.
  for (const auto& entry : std::filesystem::directory_iterator(Path("src"))) {
    const std::string name = entry.path().filename().string();
    const std::string from = Path("src/" + name);
    const std::string to = Path("labz/" + name);
    if (name == "bad.c") {
      expected.push_back(JsonRecord(from, "", "failed", reason));
      break;
    }
    expected.push_back(JsonRecord(from, to,
                                  name == "e.c"   ? "copied"
                                  : name == "c.c" ? "stale"
                                                  : "identical"));
  }
  const Result r = Collect({"--report", Path("run.jsonl"), "--fail-on-stale", Path("src")});
  // The failure's status 2 takes precedence over the 3 of --fail-on-stale, even where c.c was
  // listed first and found stale.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "veltrane-collect: " + message + "\n");
  // Order counts here, unlike in the other report tests, and the equality also rules out an orphan
  // record for zz.c.
  EXPECT_EQ(ReportLines("run.jsonl"), expected);
}

TEST_F(CollectCli, CsvReportQuotesFieldsAndEndsLinesWithCrLf) {
  Write("src/a,\"b\".c", "Tag_SC");
  Write("src/x,y.c", "plain");
  Write("src/p.c", "Tag_SC");
  // --report-all is what brings the untagged x,y.c into the report.
  const Result r = Collect({"--report", Path("run.csv"), "--report-all", Path("src")});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string bytes = Read("run.csv");
  Lines lines;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", start);
    // This must leave the test: npos + 2 would wrap round to 1 and the loop would begin again near
    // the start.
    ASSERT_NE(end, std::string::npos) << "last line without CR LF: " << bytes.substr(start);
    lines.push_back(bytes.substr(start, end - start));
    // A line feed without its carriage return would stay inside a line and show here.
    EXPECT_EQ(lines.back().find('\n'), std::string::npos) << lines.back();
    start = end + 2;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "source,mirror,outcome,reason");
  // A field with a comma or a quote is quoted and its inner quotes are doubled, while p.c stays
  // bare. An absent mirror or reason is an empty field, hence the two commas before not-tagged and
  // the comma at each line's end.
  EXPECT_THAT(
      Lines(lines.begin() + 1, lines.end()),
      ::testing::UnorderedElementsAre(
          "\"" + Path("src/a,\"\"b\"\".c") + "\",\"" + Path("labz/a,\"\"b\"\".c") + "\",copied,",
          "\"" + Path("src/x,y.c") + "\",,not-tagged,",
          Path("src/p.c") + "," + Path("labz/p.c") + ",copied,"));
}

// there: a link there got the report written into its target, and two runs
// with one report path tripped over each other.
TEST_F(CollectCli, ReportIsWrittenThroughANewTemporaryOfItsOwn) {
  // Two links are set up: one at a guessable temporary name beside rep.csv, leading to a file that
  // must keep its bytes, and one at the report's own path, leading nowhere. The second must be
  // replaced by the report itself, without creating q.txt.
  Write("src/a.c", "Tag_SC");
  Write("p.txt", "precious");
  std::filesystem::create_symlink(Path("p.txt"), Path("rep.csv.~vtn-report.partial"));
  std::filesystem::create_symlink(Path("q.txt"), Path("dangling.csv"));
  EXPECT_EQ(Collect({"--report", Path("rep.csv"), Path("src")}).status, 0);
  EXPECT_EQ(Collect({"--report", Path("dangling.csv"), Path("src")}).status, 0);
  EXPECT_EQ(Read("p.txt"), "precious");
  EXPECT_FALSE(std::filesystem::exists(Path("q.txt"))) << "written through the link";
  EXPECT_FALSE(std::filesystem::is_symlink(Path("dangling.csv")));

  Result both[2];
  std::thread other([&] { both[1] = Collect({"--report", Path("same.jsonl"), Path("src")}); });
  both[0] = Collect({"--report", Path("same.jsonl"), Path("src")});
  // both[1] belongs to the other thread until this join; reading it earlier would be a data race.
  other.join();
  for (const Result& r : both) EXPECT_EQ(r.status, 0) << r.err;
  // One tagged file makes one record, so a second line would mean that the two runs' reports had
  // been mixed or appended.
  EXPECT_EQ(ReportLines("same.jsonl").size(), 1u);
  // Only the top level is searched, which is where all three reports were written.
  for (const auto& entry : std::filesystem::directory_iterator(root_)) {
    EXPECT_FALSE(IsOwnTemporaryName(entry.path().filename().string())) << entry.path();
  }
}

TEST_F(CollectCli, InvalidUtf8InANameBecomesReplacementCharactersInTheReport) {
  // Each byte that is no part of well-formed UTF-8 gives one U+FFFD: a
  // lone 0xFF, then an overlong form of "/"; the "é" is well-formed.
  const std::string name = "caf\xC3\xA9-\xFF\xC0\xAF.c";
  // The "-" and "." also end the hex escapes before them; a hex digit there, such as the c of
  // ".c", would be read as part of the escape.
  const std::string shown = "caf\xC3\xA9-\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.c";
  Write("src/" + name, "Tag_SC");
  const Result first = Collect({"--report", Path("run.jsonl"), Path("src")});
  EXPECT_EQ(first.status, 0) << first.err;
  const std::string bytes = Read("run.jsonl");
  EXPECT_TRUE(IsUtf8(bytes)) << bytes;
  EXPECT_EQ(bytes, JsonRecord(Path("src/" + shown), Path("labz/" + shown), "copied") + "\n");
  EXPECT_EQ(Read("labz/" + name), "Tag_SC");

  // The log keeps the name's own bytes.
  const Result second = Collect({"--report", Path("run.csv"), Path("src")});
  EXPECT_EQ(second.status, 0) << second.err;
  // The second run is refused the copy it finds in the mirror, and that refusal is what puts the
  // two paths in the log.
  EXPECT_TRUE(Has(second.out, Path("src/" + name) + "  to  " + Path("labz/" + name)));
  const std::string csv = Read("run.csv");
  EXPECT_TRUE(IsUtf8(csv)) << csv;
  EXPECT_EQ(csv, "source,mirror,outcome,reason\r\n" + Path("src/" + shown) + "," +
                     Path("labz/" + shown) + ",identical,\r\n");
}

}  // namespace
}  // namespace veltrane
