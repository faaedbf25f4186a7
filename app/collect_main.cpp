// veltrane-collect: one collection run from the command line, with the log
// on standard output.

#include <CLI/CLI.hpp>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/console_host.h"
#include "app/report_file.h"
#include "engine/collector.h"
#include "engine/own_temporaries.h"
#include "engine/run_report.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "veltrane_version.h"

namespace {

// These values are spelled out again in the "Exit status" paragraph of kUsage, so the two change
// together. A run stopped by Ctrl+C returns veltrane::kExitInterrupted instead.
constexpr int kExitCompleted = 0;
constexpr int kExitSourceMissing = 1;
constexpr int kExitRunFailed = 2;
constexpr int kExitStale = 3;
constexpr int kExitUsage = 64;
// Workers a run may be given; more only share the same cores and storage.
constexpr int kMostReadAhead = 64;

// A printf format, not plain text: its three %s are filled in order by PrintUsage, and a literal
// percent sign would have to be doubled. The upper limit of --read-ahead stands here as text and
// must follow kMostReadAhead.
constexpr const char* kUsage =
    "usage: veltrane-collect [--ext LIST] [--tag TEXT] [--read-ahead N] SOURCE\n"
    "       veltrane-collect [OPTIONS] [--dry-run] [--report FILE [--report-all]]\n"
    "                        [--summary] [--fail-on-stale] [--no-index | --index-dir DIR]\n"
    "                        SOURCE\n"
    "\n"
    "Copies every file below SOURCE whose extension occurs in LIST and whose\n"
    "text holds TEXT into the mirror tree \"labz\" beside SOURCE, under the\n"
    "same relative path. Directories named \"build\" are skipped; existing\n"
    "copies are never overwritten.\n"
    "\n"
    "  --ext LIST      extension list, searched as one text\n"
    "                  (default \"%s\")\n"
    "  --tag TEXT      marker text (default \"%s\")\n"
    "  --read-ahead N  threads that list directories and read files ahead of\n"
    "                  the walk, 0 to 64 (default: as many as get the most\n"
    "                  done, up to 16 and no more than the processors it may\n"
    "                  use, found as the run goes; 0 lists and reads as the\n"
    "                  walk reaches each)\n"
    "  --dry-run       walk and examine as ever, but create, write and remove\n"
    "                  nothing; each tagged file gives one line in place of its\n"
    "                  copy: \"Would copy: FROM  to  TO\", \"Exists already: FROM\n"
    "                  to  TO\" or \"Would fail (REASON): FROM  to  TO\"\n"
    "  --report FILE   after the run, every tagged file's outcome (copied,\n"
    "                  would-copy, identical, stale, failed, passed-over) and\n"
    "                  the mirror files no tagged source accounts for (orphan;\n"
    "                  unverified where their source was passed over; leftover\n"
    "                  for an interrupted copy's temporary that stays), as JSON\n"
    "                  Lines (FILE ending in .jsonl) or CSV (.csv), UTF-8\n"
    "  --report-all    the report also lists files of interest without the\n"
    "                  marker (not-tagged)\n"
    "  --index-dir DIR keep the index of each collection in DIR, which may not\n"
    "                  lie inside SOURCE or its mirror (default: %s)\n"
    "  --no-index      neither read nor write the index: open and search every\n"
    "                  file of interest\n"
    "  --summary       a summary line on standard error (always on a terminal)\n"
    "  --fail-on-stale exit 3 when a completed run finds stale copies or orphans\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "The index records, after each completed run, what every file of interest\n"
    "held and its size, times and identity; a re-run opens only the files\n"
    "whose facts differ, and files changed within two seconds of the run.\n"
    "Each SOURCE, marker and extension list has an index of its own.\n"
    "\n"
    "Refused copies are compared with their sources, and the mirror walked for\n"
    "orphans, only with --report or --fail-on-stale.\n"
    "\n"
    "Exit status: 0 run completed (failed copies included), 1 SOURCE does not\n"
    "exist, 2 the run ended on an error (or the report, or the log on standard\n"
    "output, could not be written),\n"
    "3 stale copies or orphans with --fail-on-stale, 64 wrong usage, 130 stopped\n"
    "by Ctrl+C (no report is written then).\n";

// Takes the stream because --help is an answer on standard output, while a usage error goes to
// standard error. Without a default cache directory the text shows "none".
void PrintUsage(std::FILE* to) {
  const std::string cache = veltrane::DefaultCacheDirectory();
  std::fprintf(to, kUsage, veltrane::kDefaultExtList, veltrane::kDefaultTag,
               cache.empty() ? "none" : veltrane::ShownToUtf8(cache).c_str());
}

// Returns the exit status so that main can leave with "return Usage(...)". The problem comes
// first, ahead of the long usage text.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "veltrane-collect: %s\n", problem.c_str());
  PrintUsage(stderr);
  return kExitUsage;
}

// CLI11 writes the parsed values straight into these fields, so the object must outlive the parse.
// A field whose option was not given keeps its initial value.
struct Options {
  std::string ext = veltrane::kDefaultExtList;
  std::string tag = veltrane::kDefaultTag;
  // Kept as text so that ReadAheadValue alone decides what counts as a number; empty selects the
  // default in main.
  std::string read_ahead;
  // A list although one source is allowed, so that main can answer a second one with its own
  // message.
  std::vector<std::string> sources;
  bool dry_run = false;
  std::string report;
  bool report_all = false;
  bool summary = false;
  bool fail_on_stale = false;
  bool no_index = false;
  std::string index_dir;
  bool help = false;
  bool version = false;
};

// Builds the line whole and writes it with one call. A compared run might end "2 copied, 1
// identical, 1 stale, 0 failed, 0 orphans, 0.12 s, 1 worker, index 3 answered, 4 opened".
void PrintSummary(const veltrane::RunReport& report, bool dry_run, double seconds, int workers,
                  const veltrane::IndexUse& index) {
  const veltrane::ReportCounts& c = report.Counts();
  std::string line = "veltrane-collect: " + std::to_string(c.files_listed) + " files listed, " +
                     std::to_string(c.examined) + " of interest examined, " +
                     std::to_string(c.copied) + (dry_run ? " would be copied, " : " copied, ");
  // Only a comparison tells an identical copy from a stale one; without it both stay in the single
  // figure of refused copies, and orphans are not mentioned.
  if (report.Compared()) {
    line += std::to_string(c.identical) + " identical, " + std::to_string(c.stale) + " stale, ";
  } else {
    line += std::to_string(c.refused) + " refused (not compared), ";
  }
  line += std::to_string(c.failed) + " failed";
  if (report.Compared()) line += ", " + std::to_string(c.orphans) + " orphans";
  char time[32];
  // std::to_string would print six decimals; here 3.14159 becomes ", 3.14 s".
  std::snprintf(time, sizeof time, ", %.2f s", seconds);
  line += time;
  line += ", " + std::to_string(workers) + (workers == 1 ? " worker" : " workers");
  if (index.on) {
    line += ", index ";
    // The reason is put before the figures, not in place of them, so the line still tells how many
    // files were opened.
    if (index.ignored != veltrane::CollectionIndex::Ignored::kNone) {
      line += std::string("ignored (") + veltrane::CollectionIndex::Why(index.ignored) + "), ";
    }
    line +=
        std::to_string(index.recalled) + " answered, " + std::to_string(index.examined) + " opened";
  }
  line += "\n";
  std::fputs(line.c_str(), stderr);
}

// The workers --read-ahead asks for: a decimal number from 0 to the most,
// nothing else (no sign, base prefix or blank); -1 when it is none.
int ReadAheadValue(const std::string& text) {
  // Four digits at most keep the value below 10000, so the sum cannot overflow an int. Leading
  // zeros count as digits: "0064" gives 64, "00064" is refused.
  if (text.empty() || text.size() > 4) return -1;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    // For "16" the value goes from 1 to 1 * 10 + 6 = 16.
    value = value * 10 + (c - '0');
  }
  // 64 is still accepted; 65 gives -1, which ValueProblem turns into a usage error.
  return value <= kMostReadAhead ? value : -1;
}

// Why the values given on the command line cannot be taken; empty when
// they can. A path that begins with "-" is an option whose value was left
// out (a directory of that name is reached as "./-NAME"); the free texts
// --ext and --tag may hold anything but the name of one of our options.
std::string ValueProblem(const CLI::App& app, const Options& o) {
  // Pairs each name with its field so that the messages can quote both. The names must match those
  // registered in main, since app.count looks them up.
  const std::pair<const char*, const std::string*> paths[] = {{"--index-dir", &o.index_dir},
                                                              {"--report", &o.report}};
  for (const auto& [name, value] : paths) {
    if (app.count(name) == 0) continue;
    // main takes an empty report or index path as "not given", so an explicit empty value has to
    // be refused here or it would be dropped silently. It also makes sure there is a first
    // character to look at next.
    if (value->empty()) return std::string(name) + " needs a directory or file, not an empty text";
    // "-out.csv" is refused with the advice to write "./-out.csv".
    if ((*value)[0] == '-') {
      return std::string(name) + " was given \"" + *value +
             "\", which looks like an option: its value is missing (write ./" + *value +
             " for a path of that name)";
    }
  }
  const std::pair<const char*, const std::string*> texts[] = {{"--ext", &o.ext}, {"--tag", &o.tag}};
  for (const auto& [name, value] : texts) {
    // An empty marker or list passes, and so does a text like "-draft" that names no option.
    if (app.count(name) == 0 || value->empty() || (*value)[0] != '-') continue;
    for (const CLI::Option* option : app.get_options()) {
      // Asks the parser's own options, so one added in main is covered without a change here. A
      // marker of "--summary" is refused.
      if (option->check_name(*value)) {
        return std::string(name) + " was given \"" + *value +
               "\", which is an option: its value is missing";
      }
    }
  }
  // The count is needed because an option left out leaves the text empty, which ReadAheadValue
  // also answers with -1. An explicit empty value is refused.
  if (app.count("--read-ahead") != 0 && ReadAheadValue(o.read_ahead) < 0) {
    return "--read-ahead takes a whole number from 0 to " + std::to_string(kMostReadAhead) +
           " in decimal, not \"" + o.read_ahead + "\"";
  }
  return {};
}

// A stop asked for by Ctrl+C (or its kin), in any phase: nothing more is
// written, the report included.
int Stopped(veltrane::ConsoleHost& host) {
  // The status line may still be on the terminal, and the message would otherwise be written onto
  // it.
  host.FinishStatus();
  std::fprintf(stderr, "veltrane-collect: interrupted\n");
  std::fflush(stderr);
  veltrane::InterruptHandled();
  return veltrane::kExitInterrupted;
}

// Removes what interrupted writes of reports left beside `report`, and
// names each removal.
void SweepBesideReport(veltrane::Platform& platform, const std::string& report,
                       const veltrane::RunSettings& settings) {
  const veltrane::PathRules rules(platform);
  std::string full;
  // A relative path such as "out.csv" names no directory, so it is made full first. If that fails
  // the sweep is skipped without a message, and main still goes on to WriteReport.
  if (!platform.FullPath(report, full)) return;
  for (const std::string& path :
       veltrane::SweepOwnTemporaries(platform, rules, rules.DirWithSeparator(full), settings)) {
    // Goes to standard error, which leaves standard output to the run's log.
    std::fprintf(stderr, "veltrane-collect: Removed an interrupted write: %s\n",
                 rules.Shown(path).c_str());
  }
}

}  // namespace

// Works in phases: parse and check the values, set up host and collector, run, then finish the
// report, the summary and the exit status. Mistakes on the command line leave through Usage before
// the collection starts.
int main(int argc, char** argv) {
  Options o;
  CLI::App app("veltrane-collect");
  app.set_help_flag();  // the usage text is our own
  app.add_flag("-h,--help", o.help);
  app.add_flag("--version", o.version);
  app.add_option("--ext", o.ext);
  app.add_option("--tag", o.tag);
  app.add_option("--read-ahead", o.read_ahead);
  app.add_flag("--dry-run", o.dry_run);
  CLI::Option* report = app.add_option("--report", o.report);
  // The parser itself refuses --report-all without --report, which ends in Usage like other parse
  // errors.
  app.add_flag("--report-all", o.report_all)->needs(report);
  app.add_flag("--summary", o.summary);
  app.add_flag("--fail-on-stale", o.fail_on_stale);
  CLI::Option* no_index = app.add_flag("--no-index", o.no_index);
  app.add_option("--index-dir", o.index_dir)->excludes(no_index);
  app.add_option("SOURCE", o.sources);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return Usage(e.what());
  }
  // Comes before the checks on SOURCE, so that --help and --version work on their own.
  if (o.help) {
    PrintUsage(stdout);
    return kExitCompleted;
  }
  if (o.version) {
    std::printf("veltrane-collect %s\n", VELTRANE_VERSION);
    return kExitCompleted;
  }
  if (o.sources.empty()) return Usage("SOURCE is missing");
  if (o.sources.size() > 1) return Usage("only one SOURCE may be given");
  if (const std::string problem = ValueProblem(app, o); !problem.empty()) return Usage(problem);
  // Set only when a report was asked for under a known extension; the later steps test this rather
  // than the path.
  std::optional<veltrane::ReportFormat> format;
  if (!o.report.empty()) {
    format = veltrane::ReportFormatFor(o.report);
    if (!format) return Usage("--report FILE must end in .jsonl or .csv");
  }

  veltrane::Platform& platform = veltrane::SystemPlatform();
  const bool terminal = veltrane::IsInteractiveTerminal(stderr);
  veltrane::ConsoleHost host(o.sources.front(), o.ext, o.tag, stdout, stderr, terminal);
  // Host and stop request are in place before the run, since PumpEvents is what turns an interrupt
  // into RunStopped.
  host.SetStopRequest(veltrane::InterruptRequested);
  veltrane::CatchInterrupts();
  veltrane::Collector collector(platform, host);
  // ReadAheadValue cannot give -1 here, because ValueProblem has already refused such a text.
  collector.SetReadAheadThreads(o.read_ahead.empty() ? veltrane::kDefaultReadAheadThreads
                                                     : ReadAheadValue(o.read_ahead));
  collector.SetDryRun(o.dry_run);
  if (!o.no_index) {
    collector.SetIndexDirectory(
        o.index_dir.empty() ? veltrane::DefaultCacheDirectory() : o.index_dir, VELTRANE_VERSION);
    // Refused before anything is done; the window's run goes without the
    // index there instead.
    if (const std::string problem = collector.IndexDirectoryProblem(); !problem.empty()) {
      return Usage(problem);
    }
  }
  // The report, like the index, is the run's own output: never written
  // into the trees it reads and writes, nor over what is no file.
  if (format) {
    if (const std::string problem = collector.ReportProblem(o.report); !problem.empty()) {
      return Usage(problem);
    }
  }
  // Comparing reads both files of every refused copy: only when asked for.
  const bool compare = format.has_value() || o.fail_on_stale;
  // With standard error on a terminal the summary appears unasked; redirected, it needs --summary.
  const bool summary = o.summary || terminal;
  std::optional<veltrane::RunReport> run_report;
  if (compare || summary) {
    // Built in place inside the optional, because the collector is given its address and the
    // object must not move afterwards.
    run_report.emplace(platform, compare, o.report_all);
    collector.SetObserver(&*run_report);
  }

  // A steady clock, so that a change of the system time during the run does not distort the
  // duration.
  const auto started = std::chrono::steady_clock::now();
  // Starts as a failure, so the handlers below that do not return leave it as it is.
  int status = kExitRunFailed;
  bool completed = false;
  try {
    const auto outcome = collector.Button2Click();
    // A missing source leaves at once, with no report and no summary, provided the log could be
    // written.
    if (outcome == veltrane::RunOutcome::kSourceMissing && host.OutputError().empty()) {
      return kExitSourceMissing;
    }
    completed = outcome != veltrane::RunOutcome::kSourceMissing;
    status = kExitCompleted;
    // Its last lines, too, must have reached standard output.
    if (!host.OutputError().empty()) {
      std::fprintf(stderr, "veltrane-collect: %s\n", host.OutputError().c_str());
      status = kExitRunFailed;
    }
  } catch (const veltrane::RunStopped&) {
    // Returns directly, which skips the report and the summary.
    return Stopped(host);
  } catch (const veltrane::FileError& e) {
    host.FinishStatus();
    std::fprintf(stderr, "veltrane-collect: %s\n", e.what());
    // Hands path and reason to the report, so that it can account for a run that ended early.
    if (run_report) run_report->RunFailed(e.path(), e.reason());
  } catch (const std::bad_alloc&) {
    host.FinishStatus();
    std::fprintf(stderr, "veltrane-collect: out of memory\n");
  } catch (const std::exception& e) {
    host.FinishStatus();
    std::fprintf(stderr, "veltrane-collect: %s\n", e.what());
  }
  // Needed after a normal return; after a handler has already cleared the line it does nothing.
  host.FinishStatus();
  // The log is the run's alone: an index that could not be written costs
  // the next run time, nothing else.
  if (!collector.LastIndexUse().problem.empty()) {
    // Leaves the exit status unchanged.
    std::fprintf(stderr, "veltrane-collect: %s\n", collector.LastIndexUse().problem.c_str());
  }

  if (run_report) {
    // Keeps Ctrl+C working while files are compared and the report is written: the RunStopped it
    // throws is caught below.
    const auto give_way = [&host] { host.PumpEvents(); };
    run_report->SetGiveWay(give_way);
    try {
      // Comes before Records and Counts are used for the report, the summary and the exit status.
      run_report->Finish(collector.Settings(), completed);
      if (format) {
        // A dry run removes nothing, so it skips the sweep, yet the report itself is still
        // written.
        if (!o.dry_run) SweepBesideReport(platform, o.report, collector.Settings());
        std::string error;
        if (!veltrane::WriteReport(o.report, *format, run_report->Records(), platform, give_way,
                                   error)) {
          std::fprintf(stderr, "veltrane-collect: cannot write the report \"%s\": %s\n",
                       o.report.c_str(), error.c_str());
          status = kExitRunFailed;
        }
      }
    } catch (const veltrane::RunStopped&) {
      return Stopped(host);
    }
    if (summary) {
      // Read after the report is done, so the time shown includes comparing and writing it.
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
      PrintSummary(*run_report, o.dry_run, took.count(), collector.WorkersUsed(),
                   collector.LastIndexUse());
    }
    const auto& counts = run_report->Counts();
    // Only a success is turned into 3: with two stale copies and a report that could not be
    // written, the status stays 2. The counts are there because --fail-on-stale switches comparing
    // on.
    if (o.fail_on_stale && status == kExitCompleted && (counts.stale > 0 || counts.orphans > 0)) {
      status = kExitStale;
    }
  }
  return status;
}
