// veltrane-collect end to end on real temporary trees.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/temporary_name.h"
#include "temp_dir.h"

// Runs the built program as a child process on trees made in a temporary directory, then checks
// its exit status, its output, the mirror under labz and the report it wrote. Tests write a source
// tree, start the program through Collect and compare what came back with expected lines; the
// other helpers prepare trees, take listings of them and build JSON records as text. Runs within a
// test affect each other only through files on disk, so the order of writing, running and changing
// is part of what is tested. Where order comes from the file system, lines are compared without
// regard to it.
extern char** environ;

namespace veltrane {
namespace {

struct Result {
  // Stays -1 for a child that did not exit by itself, such as one ended by a signal.
  int status = -1;
  std::vector<std::string> out;
  // The exact bytes beside the split lines: splitting hides whether the last line ended in a line
  // feed, so tests that hold two runs against each other compare these.
  std::string out_bytes;
  std::string err;
};

class CollectCli : public testing::TempDirTest {
 protected:
  Result Collect(std::vector<std::string> args) {
    args.insert(args.begin(), VELTRANE_COLLECT_EXE);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, Path("out.log").c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, 2, Path("err.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Result r;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // A run that blocks (on a FIFO, say) fails the test instead of hanging it.
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
      if (waited == 20000) {
        ADD_FAILURE() << "veltrane-collect did not end: " << ::testing::PrintToString(args);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      usleep(1000);
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out_bytes = Read("out.log");
    std::istringstream lines(r.out_bytes);
    for (std::string line; std::getline(lines, line);) r.out.push_back(line);
    r.err = Read("err.log");
    return r;
  }

  using Lines = std::vector<std::string>;
  // Where the run's standard output goes instead of out.log, when set.
  int stdout_fd = -1;

  static bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // A .jsonl report's lines; each must end in a bare line feed.
  Lines ReportLines(const std::string& rel) const {
    const std::string bytes = Read(rel);
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    // getline would accept a last line without its line feed, so the ending is checked on the raw
    // bytes. An empty report passes.
    EXPECT_TRUE(bytes.empty() || bytes.back() == '\n') << bytes;
    Lines lines;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Every entry below `rel`, itself included, with what any write, rename
  // or touch would change.
  Lines Listing(const std::string& rel) const {
    Lines entries;
    auto add = [&](const std::filesystem::path& path) {
      struct stat st {};
      // lstat looks at a link itself, not its target, so dangling links are listed too. An entry
      // that cannot be examined is left out.
      if (lstat(path.c_str(), &st) != 0) return;
      // The change time moves with a write, a rename or a change of mode and cannot be set back by
      // a call, so it shows a write whose modification time was restored. The access time is left
      // out, since mere reading may move it.
      entries.push_back(
          path.string() + " mode " + std::to_string(st.st_mode) + " ino " +
          std::to_string(st.st_ino) + " size " + std::to_string(st.st_size) + " mtime " +
          std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " ctime " +
          std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec));
    };
    // The iterator below gives only what lies under the directory, so the directory itself is
    // added here.
    add(root_ / rel);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ / rel)) {
      add(entry.path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  // Writes `rel`; a file that exists keeps its modification time, so that
  // only its bytes tell the change.
  void Change(const std::string& rel, const std::string& bytes) const {
    const std::filesystem::path path = root_ / rel;
    // A new file has no earlier time to keep.
    if (!std::filesystem::exists(path)) return Write(rel, bytes);
    // Has to be read before the write, which moves it. Only the modification time is put back; the
    // change time still moves.
    const auto time = std::filesystem::last_write_time(path);
    Write(rel, bytes);
    std::filesystem::last_write_time(path, time);
  }

  // The tree every report case starts from, below `dir`, maybe collected
  // once and then changed; gives the source's path.
  std::string PrepareCase(const std::string& dir, bool earlier_run,
                          const std::vector<std::pair<std::string, std::string>>& changes) {
    // Two tagged files, one of them in a subdirectory, and one plain file. The given prefix is
    // joined as it stands, so it must be empty or end in a slash.
    Write(dir + "src/a.c", "Tag_SC a");
    Write(dir + "src/d/b.h", "Tag_SC b");
    Write(dir + "src/e.c", "plain e");
    const std::string src = Path(dir + "src");
    if (earlier_run) {
      // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
      // in a function that gives back a string.
      EXPECT_EQ(Collect({src}).status, 0);
    }
    // Applied after the earlier run, so that source and mirror drift apart; with no earlier run
    // they just shape the tree.
    for (const auto& [rel, bytes] : changes) Change(dir + rel, bytes);
    return src;
  }
};

// A JSON string as the report writes it, or null for an absent field. The
// tests' names need no escapes beyond quotes and backslashes.
std::string JsonField(const std::string& text) {
  if (text.empty()) return "null";
  std::string quoted = "\"";
  for (const char c : text) {
    // A quote or backslash gets a backslash before it: a"b becomes "a\"b" with its outer quotes.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Lines are compared as text, so the order of the fields and the lack of spaces are pinned as
// well. The outcome goes in without escaping and must be a plain word; a reason left out becomes
// null.
std::string JsonRecord(const std::string& source, const std::string& mirror,
                       const std::string& outcome, const std::string& reason = "") {
  return "{\"source\":" + JsonField(source) + ",\"mirror\":" + JsonField(mirror) +
         ",\"outcome\":\"" + outcome + "\",\"reason\":" + JsonField(reason) + "}";
}

// Well-formed UTF-8 by the Unicode standard's table: no overlong forms, no
// surrogates, nothing past U+10FFFF.
bool IsUtf8(const std::string& text) {
  // Read as unsigned: where char is signed, bytes from 0x80 up would be negative and miss every
  // range below.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = s[i];
    std::size_t more = 0;
    // Bounds for the second byte alone, narrowed below for four lead bytes; the bytes after it may
    // take the whole range 0x80 to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // 0xC0 and 0xC1 are no lead bytes: they could only spell ASCII characters in two bytes. They
    // fall through to the last branch, as do lone continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      // After 0xE0 a second byte below 0xA0 would give a code point under U+0800, which fits in
      // two bytes; after 0xED one above 0x9F would give a surrogate.
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      // After 0xF0 a second byte below 0x90 would give a code point under U+10000; after 0xF4 one
      // above 0x8F would pass U+10FFFF.
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // i + more is the index of the sequence's last byte. For the cut-off text E2 82 that is 0 + 2,
    // not below the size of 2, so it fails before anything past the end is read.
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

TEST_F(CollectCli, CollectsThenRefusesEveryEarlierCopyOnTheSecondRun) {
  Write("src/a.c", "x\nTag_SC\n");
  Write("src/d/b.txt", "Tag_SC");
  Write("src/d/build/c.c", "Tag_SC");
  Write("src/e.c", "no marker");
  const std::string mirror = Path("labz") + "/";

  Result first = Collect({Path("src")});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, (Lines{"Found files have been saved to " + mirror, "...........Done"}));
  EXPECT_EQ(Read("labz/a.c"), "x\nTag_SC\n");
  EXPECT_EQ(Read("labz/d/b.txt"), "Tag_SC");
  // A directory named build is not walked, though it holds a tagged file.
  EXPECT_FALSE(std::filesystem::exists(Path("labz/d/build")));
  EXPECT_FALSE(std::filesystem::exists(Path("labz/e.c")));
  EXPECT_TRUE(first.err.empty()) << "status is shown on a terminal only";

  // New contents tell a refused copy from an overwritten one: labz/a.c must still hold the old
  // text at the end.
  Write("src/a.c", "changed Tag_SC");
  // The slash after the source must not double in the logged paths, which are compared in full
  // below.
  Result second = Collect({Path("src") + "/"});
  EXPECT_EQ(second.status, 0);
  const std::string refused = std::string("Error in copy: ") + std::strerror(EEXIST);
  // Two lines for each of the two refused files, then the line naming the mirror and the closing
  // one. Fatal, since the checks below index into the lines.
  ASSERT_EQ(second.out.size(), 6u);
  // Listing order is the file system's: check the pairs, not their order.
  for (const std::string rel : {"a.c", "d/b.txt"}) {
    const std::string pair = Path("src/" + rel) + "  to  " + Path("labz/" + rel);
    bool found = false;
    for (std::size_t i = 0; i + 1 < 4; i += 2) {
      found |= second.out[i] == refused && second.out[i + 1] == pair;
    }
    EXPECT_TRUE(found) << pair;
  }
  EXPECT_EQ(second.out[5], "...........Done");
  EXPECT_EQ(Read("labz/a.c"), "x\nTag_SC\n");
}

TEST_F(CollectCli, OptionsStandForTheBoxes) {
  Write("src/a.q", "MARK");
  Write("src/b.c", "Tag_SC");
  EXPECT_EQ(Collect({"--ext", ".q", "--tag", "MARK", Path("src")}).status, 0);
  EXPECT_EQ(Read("labz/a.q"), "MARK");
  // b.c holds the default marker and has a default extension, but the two options replace both
  // defaults.
  EXPECT_FALSE(std::filesystem::exists(Path("labz/b.c")));
  Result empty = Collect({"--tag", "", Path("src")});
  EXPECT_EQ(empty.status, 0);
  EXPECT_FALSE(std::filesystem::exists(Path("labz/b.c")));
}

TEST_F(CollectCli, ExitStatusTellsHowTheRunEnded) {
  Write("src/a.c", "Tag_SC");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string first_line;
  } const cases[] = {
      {{Path("nope")}, 1, "\"" + Path("nope") + "\" DOESNOT Exist"},
      // Whatever the index: no source is no directory inside which the
      // index could lie.
      {{""}, 1, "\"\" DOESNOT Exist"},
      {{"--no-index", ""}, 1, "\"\" DOESNOT Exist"},
      {{}, 64, ""},
      {{"--bogus", Path("src")}, 64, ""},
      {{"--tag"}, 64, ""},
      {{Path("src"), Path("src")}, 64, ""},
      {{"--help"}, 0, "usage: veltrane-collect [--ext LIST] [--tag TEXT] [--read-ahead N] SOURCE"},
  };
  for (const auto& c : cases) {
    Result r = Collect(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
    if (!c.first_line.empty()) {
      ASSERT_FALSE(r.out.empty());
      EXPECT_EQ(r.out[0], c.first_line);
    } else {
      EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
    }
  }
}

TEST_F(CollectCli, FileThatCannotBeReadEndsTheRunWithStatus2AndKeepsEarlierCopies) {
  Write("src/a/ok.c", "Tag_SC");
  // The copy is made before the unreadable file exists, so the last check does not depend on which
  // of a and b the second run lists first.
  ASSERT_EQ(Collect({Path("src")}).status, 0);
  std::filesystem::create_directories(Path("src/b"));
  // Reading this from offset 0 fails with EIO, even for root.
  std::filesystem::create_symlink("/proc/self/mem", Path("src/b/bad.c"));
  Result r = Collect({Path("src")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(Path("src/b/bad.c")), std::string::npos) << r.err;
  EXPECT_EQ(Read("labz/a/ok.c"), "Tag_SC");
}

TEST_F(CollectCli, PassesOverWhatIsNoDiskFileOrLeadsBackWithoutBlocking) {
  Write("src/a.c", "Tag_SC");
  Write("src/d/b.c", "Tag_SC");
  // Opening a FIFO for reading blocks while nobody writes to it, so a program that opened it
  // plainly would run into the time limit in Collect.
  ASSERT_EQ(mkfifo(Path("src/d/pipe.c").c_str(), 0600), 0);
  std::filesystem::create_symlink(Path("src"), Path("src/d/up"));
  Result r = Collect({Path("src")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "Passed over \"" + Path("src/d/pipe.c") + "\": not a disk file"));
  // The loop is caught on real inodes; the line's wording is the engine tests' to pin.
  const std::string loop =
      "\"" + Path("src/d/up") + "\": it leads back to \"" + Path("src") + "/\"";
  // Looks only at the start and the end of the line, leaving the wording between them open.
  // Exactly one such line means that the loop was noticed the first time round.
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
  // The temporary directory may itself be reached through links, and the program prints the
  // resolved path. realpath allocates the string, which is copied before it is freed.
  char* resolved = realpath(Path("real").c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string real = resolved;
  std::free(resolved);

  // The kernel follows link to real/inner first, so ".." is real and the source is real/src.
  // Dropping "link/.." as text would give src, whose l.c must not be collected.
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
  // Lies outside the case directories, so the report is never taken for part of a tree. All cases
  // share one path, and each must find only its own records there.
  std::filesystem::create_directories(Path("reports"));
  const std::string report = Path("reports/run.jsonl");
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = "case" + std::to_string(++number) + "/";
    const std::string src = PrepareCase(dir, c.earlier_run, c.changes);
    // Runs that copy start again from the same state.
    auto again = [&] {
      // In the first-run case the run just made has copied the files, and the next would log
      // refusals instead. The other cases need no reset: all their tagged files had copies
      // already, so a run adds nothing.
      if (!c.earlier_run) std::filesystem::remove_all(Path(dir + "labz"));
    };

    const Result reported = Collect({"--report", report, src});
    // Stale copies and orphans do not alter the status unless --fail-on-stale is given.
    EXPECT_EQ(reported.status, 0);
    EXPECT_EQ(reported.err, "");
    Lines expected;
    for (const Rec& r : c.report) {
      // An empty path stays empty, so that JsonRecord writes null for it instead of the bare case
      // directory.
      expected.push_back(JsonRecord(r.source.empty() ? "" : Path(dir + r.source),
                                    r.mirror.empty() ? "" : Path(dir + r.mirror), r.outcome));
    }
    EXPECT_THAT(ReportLines("reports/run.jsonl"), ::testing::UnorderedElementsAreArray(expected));

    again();
    const Result strict = Collect({"--fail-on-stale", src});
    // 3 when the run found a stale copy or an orphan, 0 when all were copied or identical.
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
    // Taken with times and inodes, so even a file rewritten with the same bytes would show.
    const Lines before = Listing(dir);

    // The report goes outside the case directory, which has to stay exactly as listed.
    const Result reported = Collect({"--dry-run", "--report", Path("reports/dry.jsonl"), src});
    EXPECT_EQ(reported.status, 0);
    EXPECT_EQ(Listing(dir), before);
    // A dry run must not even make the empty mirror directory: labz is there only if the earlier
    // run made it.
    EXPECT_EQ(std::filesystem::exists(Path(dir + "labz")), c.earlier_run);
    Lines log;
    // Orphans have no line here. In the second case b.h is no longer tagged, so its copy appears
    // in the report alone.
    for (const auto& [start, rel] : c.log) {
      log.push_back(start + Path(dir + "src/" + rel) + "  to  " + Path(dir + "labz/" + rel));
    }
    const Lines closing = {"Found files have been saved to " + Path(dir + "labz") + "/",
                           "...........Done"};
    // The two extra lines are the closing ones. Fatal, because the ranges below step back two from
    // the end.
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

    const Result plain = Collect({"--dry-run", src});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out_bytes, reported.out_bytes);
    EXPECT_EQ(Listing(dir), before);
  }
}

// The report ends with the file that ended the run; the mirror is not
// searched for orphans, since tagged files after it were never seen.
TEST_F(CollectCli, RunEndedByAFileErrorReportsUpToThatFileAndNoOrphans) {
  for (const char* name : {"a.c", "b.c", "c.c", "d.c"}) Write(std::string("src/") + name, "Tag_SC");
  ASSERT_EQ(Collect({Path("src")}).status, 0);
  Change("src/c.c", "Tag_SC, edited");
  Write("src/e.c", "Tag_SC");
  // Would be reported as an orphan if the mirror were searched.
  Write("labz/zz.c", "a mirror file of no source");
  // Reading this from offset 0 fails with EIO, even for root.
  std::filesystem::create_symlink("/proc/self/mem", Path("src/bad.c"));
  const std::string reason = std::strerror(EIO);
  const std::string message = "Cannot read file \"" + Path("src/bad.c") + "\": " + reason;

  // The walk takes the directory in the order it lists.
  Lines expected;
  // Has to come after the last change to src: the expected order holds only while the directory
  // lists the same way for the program as it does here.
  for (const auto& entry : std::filesystem::directory_iterator(Path("src"))) {
    const std::string name = entry.path().filename().string();
    const std::string from = Path("src/" + name);
    const std::string to = Path("labz/" + name);
    if (name == "bad.c") {
      // The failed file has no mirror path but is the one record with a reason.
      expected.push_back(JsonRecord(from, "", "failed", reason));
      break;
    }
    expected.push_back(JsonRecord(from, to,
                                  name == "e.c"   ? "copied"
                                  : name == "c.c" ? "stale"
                                                  : "identical"));
  }
  const Result r = Collect({"--report", Path("run.jsonl"), "--fail-on-stale", Path("src")});
  // The file error decides the status: 2 even under --fail-on-stale, whether or not the stale c.c
  // came before the bad file.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "veltrane-collect: " + message + "\n");
  // Compared in order, unlike the other reports, since records must follow the walk and stop at
  // the bad file.
  EXPECT_EQ(ReportLines("run.jsonl"), expected);
}

TEST_F(CollectCli, CsvReportQuotesFieldsAndEndsLinesWithCrLf) {
  Write("src/a,\"b\".c", "Tag_SC");
  Write("src/x,y.c", "plain");
  Write("src/p.c", "Tag_SC");
  // --report-all adds the files without the tag: x,y.c gets a record with an empty mirror field.
  const Result r = Collect({"--report", Path("run.csv"), "--report-all", Path("src")});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string bytes = Read("run.csv");
  Lines lines;
  // Cuts at each CR LF and moves on by its two bytes. A line feed without its carriage return
  // would stay inside a line and fail the check below.
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "last line without CR LF: " << bytes.substr(start);
    lines.push_back(bytes.substr(start, end - start));
    EXPECT_EQ(lines.back().find('\n'), std::string::npos) << lines.back();
    start = end + 2;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "source,mirror,outcome,reason");
  // A field with a comma or quote is put in quotes and its own quotes are doubled, so a,"b".c is
  // written as a,""b"".c between quotes. The path of p.c has neither and stays bare.
  EXPECT_THAT(
      Lines(lines.begin() + 1, lines.end()),
      ::testing::UnorderedElementsAre(
          "\"" + Path("src/a,\"\"b\"\".c") + "\",\"" + Path("labz/a,\"\"b\"\".c") + "\",copied,",
          "\"" + Path("src/x,y.c") + "\",,not-tagged,",
          Path("src/p.c") + "," + Path("labz/p.c") + ",copied,"));
}

// However many workers read ahead, a run over a hostile tree logs, copies
// and ends exactly as the walk alone does.
TEST_F(CollectCli, AnyNumberOfWorkersGivesTheWalksOwnLogAndCopies) {
  for (int d = 0; d < 12; ++d) {
    const std::string dir = "src/d" + std::to_string(d) + "/e/";
    for (int f = 0; f < 6; ++f) {
      // Of six numbers in a row exactly two divide by three, so each of the twelve directories
      // holds two tagged files, 24 in all.
      Write(dir + "f" + std::to_string(f) + ".c", (d + f) % 3 ? "plain" : "Tag_SC");
    }
  }
  std::filesystem::create_symlink("..", Path("src/d3/e/up"));               // a loop
  std::filesystem::create_symlink(Path("nowhere"), Path("src/d4/gone.c"));  // dangling
  ASSERT_EQ(::mkfifo(Path("src/d5/pipe.c").c_str(), 0600), 0);
  Write("src/d6/build/skipped.c", "Tag_SC");
  std::string first;
  // The last entry stands for a run without the option, which takes the program's default.
  for (const char* workers : {"0", "1", "8", ""}) {
    // Without this the later runs would log refusals instead of copies and could not match the
    // first.
    std::filesystem::remove_all(Path("labz"));
    std::vector<std::string> args = {Path("src")};
    if (*workers) args = {"--read-ahead", workers, Path("src")};
    const Result r = Collect(args);
    EXPECT_EQ(r.status, 0) << workers << r.err;
    // The first round, without workers, sets the reference. Its output is never empty, as the
    // closing lines are always printed, so this branch is taken once.
    if (first.empty()) {
      first = r.out_bytes;
      EXPECT_TRUE(Has(r.out, "Passed over \"" + Path("src/d5/pipe.c") + "\": not a disk file"));
    } else {
      EXPECT_EQ(r.out_bytes, first) << "--read-ahead " << workers;
    }
  }
}

// The index on real files: what the system says of a file decides whether
// it is opened again; the log and the mirror are those of a run without
// the index from the same mirror.
TEST_F(CollectCli, ReRunWithTheIndexOpensOnlyWhatChangedAndLogsAsWithout) {
  Write("src/a.c", "Tag_SC a");
  Write("src/d/b.h", "plain b");
  Write("src/d/c.txt", "plain c");
  // Files changed within two seconds of a run are not recorded by it.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  const std::string index = Path("cache/index");
  // Runs once with the index and once without from the same mirror: the state before is kept in a
  // copy, put back after the first run, and both logs must agree byte for byte. What the second
  // run leaves is where the next call starts.
  const auto run = [&](const char* opened) {
    namespace fs = std::filesystem;
    fs::remove_all(Path("before"));
    if (fs::exists(Path("labz")))
      fs::copy(Path("labz"), Path("before"), fs::copy_options::recursive);
    const Result with = Collect({"--summary", "--index-dir", index, Path("src")});
    EXPECT_EQ(with.status, 0) << with.err;
    // An empty argument leaves the counts unchecked.
    if (*opened) {
      EXPECT_NE(with.err.find(opened), std::string::npos) << with.err;
    }
    const Lines mirror = Listing("labz");
    fs::remove_all(Path("labz"));
    if (fs::exists(Path("before"))) fs::rename(Path("before"), Path("labz"));
    const Result without = Collect({"--no-index", Path("src")});
    EXPECT_EQ(with.out_bytes, without.out_bytes);
    Lines contents, expected;
    for (const auto& rel : {"labz/a.c", "labz/d/b.h", "labz/d/c.txt"}) {
      // A dash marks a file with no copy.
      contents.push_back(fs::exists(Path(rel)) ? Read(rel) : "-");
    }
    EXPECT_EQ(mirror.size(), Listing("labz").size());
    return contents;
  };
  // Nothing is indexed yet, so all three files are opened. The next call opens none, which shows
  // that files without the tag are remembered too.
  run("index 0 answered, 3 opened");
  EXPECT_EQ(run("index 3 answered, 0 opened"), (Lines{"Tag_SC a", "-", "-"}));

  // The same size, the old time set back: the change time still tells.
  Change("src/d/b.h", "Tag_SC!");
  EXPECT_EQ(run("index 2 answered, 1 opened"), (Lines{"Tag_SC a", "Tag_SC!", "-"}));

  // A same-size edit in the same second as the run before.
  Write("src/d/c.txt", "plain C");
  // c.txt was written a moment ago, so this run does not record it. The counts are left open
  // because they depend on how much time has passed since the edits.
  run("");
  // Seven bytes again. Had the run before recorded c.txt, this edit could pass for the file
  // already known and its new tag be missed.
  Write("src/d/c.txt", "Tag_SC!");
  EXPECT_EQ(run(""), (Lines{"Tag_SC a", "Tag_SC!", "Tag_SC!"}));

  // However many runs there were, the index directory holds a single file.
  const auto files = std::filesystem::directory_iterator(index);
  EXPECT_EQ(std::distance(begin(files), end(files)), 1);
}

// there: a link there got the report written into its target, and two runs
// with one report path tripped over each other.
TEST_F(CollectCli, ReportIsWrittenThroughANewTemporaryOfItsOwn) {
  Write("src/a.c", "Tag_SC");
  Write("p.txt", "precious");
  // A link at a fixed name beside the report: a program that wrote its temporary there would
  // overwrite p.txt through it.
  std::filesystem::create_symlink(Path("p.txt"), Path("rep.csv.~vtn-report.partial"));
  // A link in the report's own place, leading to a file that does not exist. It has to be replaced
  // by the report; writing through it would create q.txt.
  std::filesystem::create_symlink(Path("q.txt"), Path("dangling.csv"));
  EXPECT_EQ(Collect({"--report", Path("rep.csv"), Path("src")}).status, 0);
  EXPECT_EQ(Collect({"--report", Path("dangling.csv"), Path("src")}).status, 0);
  EXPECT_EQ(Read("p.txt"), "precious");
  EXPECT_FALSE(std::filesystem::exists(Path("q.txt"))) << "written through the link";
  EXPECT_FALSE(std::filesystem::is_symlink(Path("dangling.csv")));

  Result both[2];
  // The two runs overlap on one report path. Each thread fills its own element, and join comes
  // before either is read.
  std::thread other([&] { both[1] = Collect({"--report", Path("same.jsonl"), Path("src")}); });
  both[0] = Collect({"--report", Path("same.jsonl"), Path("src")});
  other.join();
  for (const Result& r : both) EXPECT_EQ(r.status, 0) << r.err;
  // The source has one tagged file, so a whole report has one line, whichever run finished last.
  // Two reports mixed together would show here or in the checks on line ends.
  EXPECT_EQ(ReportLines("same.jsonl").size(), 1u);
  for (const auto& entry : std::filesystem::directory_iterator(root_)) {
    EXPECT_FALSE(IsOwnTemporaryName(entry.path().filename().string())) << entry.path();
  }
}

TEST_F(CollectCli, InvalidUtf8InANameBecomesReplacementCharactersInTheReport) {
  // Each byte that is no part of well-formed UTF-8 gives one U+FFFD: a
  // lone 0xFF, then an overlong form of "/"; the "é" is well-formed.
  const std::string name = "caf\xC3\xA9-\xFF\xC0\xAF.c";
  // EF BF BD is U+FFFD in UTF-8, here once for each of the bytes FF, C0 and AF. A hex escape runs
  // on as long as hex digits follow, so the "-" and "." after the escapes also serve to end them.
  const std::string shown = "caf\xC3\xA9-\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.c";
  Write("src/" + name, "Tag_SC");
  const Result first = Collect({"--report", Path("run.jsonl"), Path("src")});
  EXPECT_EQ(first.status, 0) << first.err;
  const std::string bytes = Read("run.jsonl");
  EXPECT_TRUE(IsUtf8(bytes)) << bytes;
  EXPECT_EQ(bytes, JsonRecord(Path("src/" + shown), Path("labz/" + shown), "copied") + "\n");
  // Only the report replaces bytes; the copy keeps the name exactly as the source has it.
  EXPECT_EQ(Read("labz/" + name), "Tag_SC");

  // The log keeps the name's own bytes.
  const Result second = Collect({"--report", Path("run.csv"), Path("src")});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(Has(second.out, Path("src/" + name) + "  to  " + Path("labz/" + name)));
  const std::string csv = Read("run.csv");
  EXPECT_TRUE(IsUtf8(csv)) << csv;
  // The copy from the first run is now refused, so the record says identical and its reason is
  // empty.
  EXPECT_EQ(csv, "source,mirror,outcome,reason\r\n" + Path("src/" + shown) + "," +
                     Path("labz/" + shown) + ",identical,\r\n");
}

TEST_F(CollectCli, WrongReportOptionsAreUsageErrorsThatTouchNothing) {
  Write("src/a.c", "Tag_SC");
  const std::vector<std::string> cases[] = {
      {"--report", Path("run.txt"), Path("src")},
      {"--report", Path("run.jsonl.old"), Path("src")},
      {"--report-all", Path("src")},
      {"--report-all", "--dry-run", "--fail-on-stale", Path("src")},
  };
  // The first two have a file ending that names no report format; the last two ask for all files
  // without naming a report. Neither --dry-run nor --fail-on-stale makes up for that.
  for (const auto& args : cases) {
    const Result r = Collect(args);
    EXPECT_EQ(r.status, 64) << ::testing::PrintToString(args);
    EXPECT_TRUE(r.out.empty()) << ::testing::PrintToString(r.out);
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
    // The command line is refused before any walk, so not even the mirror directory appears.
    EXPECT_FALSE(std::filesystem::exists(Path("labz")));
    EXPECT_FALSE(std::filesystem::exists(Path("run.txt")));
  }

  // A report that cannot be written fails the run that made it.
  const std::string unwritable = Path("no such dir/run.jsonl");
  // The report's directory does not exist and is not created. The collecting itself still takes
  // place, as the copy checked at the end shows; only the status and the message tell of the
  // failure.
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

// A log that cannot reach standard output is a failed run: a full disk or
// a closed pipe ends it with status 2 and a word on standard error, never
// with 0, nor by SIGPIPE in the middle of a copy; no copy is left half made.
TEST_F(CollectCli, ALogThatCannotBeWrittenFailsTheRun) {
  Write("src/a.c", "Tag_SC");
  Write("src/big.c", "Tag_SC " + std::string(std::size_t{20} << 20, 'x'));
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "a full disk" : "a closed pipe");
    std::filesystem::remove_all(Path("labz"));
    int ends[2] = {-1, -1};
    if (full) {
      stdout_fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else {
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      ::close(ends[0]);
      stdout_fd = ends[1];
    }
    ASSERT_GE(stdout_fd, 0);
    // Twice: the second run's first line (a refused copy) fails too.
    for (int run = 0; run < 2; ++run) {
      const Result r = Collect({"--no-index", Path("src")});
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, std::string("veltrane-collect: cannot write the log to standard output: ") +
                           std::strerror(full ? ENOSPC : EPIPE) + "\n");
      for (const auto& e : std::filesystem::directory_iterator(Path("labz"))) {
        EXPECT_FALSE(IsOwnTemporaryName(e.path().filename().string())) << e.path();
      }
    }
    ::close(stdout_fd);
    stdout_fd = -1;
  }
}

// A file share keeps a file's attributes for a while (NFS up to a minute,
// as this one is told to): a file changed on the server side soon after a
// run looked unchanged to the index, which answered for it.
TEST_F(CollectCli, TheIndexAsksTheShareNotTheKernelsCopyOfAFilesFacts) {
  const std::string share_fs = VELTRANE_SHARE_FS_EXE;
  if (share_fs.empty()) GTEST_SKIP() << "bench/share_fs was not built: libfuse3 is missing";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no FUSE here: /dev/fuse is missing";
  Write("backing/src/a.c", "plain a");
  Write("backing/src/b.c", "plain b");
  std::filesystem::create_directories(Path("mnt"));
  // Files changed within two seconds of a run are not recorded by it.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));

  std::vector<std::string> args = {share_fs,        "0",         Path("counts"),
                                   Path("backing"), Path("mnt"), "60"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t share = 0;
  posix_spawn_file_actions_t log;
  posix_spawn_file_actions_init(&log);
  for (const int fd : {1, 2}) {
    posix_spawn_file_actions_addopen(&log, fd, Path("share.log").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  ASSERT_EQ(posix_spawn(&share, argv[0], &log, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&log);
  struct stat parent {};
  struct stat mounted {};
  ::stat(root_.c_str(), &parent);
  for (int i = 0;
       i < 200 && (::stat(Path("mnt").c_str(), &mounted) != 0 || mounted.st_dev == parent.st_dev);
       ++i) {
    usleep(50000);
  }
  const bool up = mounted.st_dev != parent.st_dev;
  if (!up) {
    kill(share, SIGTERM);
    waitpid(share, nullptr, 0);
    GTEST_SKIP() << "the share could not be mounted here (no FUSE mounts allowed)";
  }
  const std::vector<std::string> run = {"--summary", "--index-dir", Path("cache"), Path("mnt/src")};
  const Result first = Collect(run);
  // Answered by the index: nothing read, so the kernel keeps what this run
  // was told of the files.
  const Result second = Collect(run);
  // Changed on the server's side, the same size, while it keeps that.
  Write("backing/src/a.c", "Tag_SC!");
  const Result third = Collect(run);
  const std::string copy = Read("backing/labz/a.c");

  std::vector<std::string> unmount = {"fusermount3", "-u", Path("mnt")};
  std::vector<char*> uargv;
  for (auto& a : unmount) uargv.push_back(a.data());
  uargv.push_back(nullptr);
  pid_t fusermount = 0;
  if (posix_spawnp(&fusermount, "fusermount3", nullptr, nullptr, uargv.data(), environ) == 0) {
    waitpid(fusermount, nullptr, 0);
  }
  int status = 0;
  waitpid(share, &status, 0);

  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find("index 0 answered, 2 opened"), std::string::npos) << first.err;
  EXPECT_NE(second.err.find("index 2 answered, 0 opened"), std::string::npos) << second.err;
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_NE(third.err.find("index 1 answered, 1 opened"), std::string::npos) << third.err;
  EXPECT_EQ(copy, "Tag_SC!");
}

}  // namespace
}  // namespace veltrane
