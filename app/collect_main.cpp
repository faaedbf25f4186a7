// veltrane-collect: one collection run from the command line, with the log
// on standard output.

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "app/console_host.h"
#include "engine/collector.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace {

constexpr int kExitCompleted = 0;
constexpr int kExitSourceMissing = 1;
constexpr int kExitRunFailed = 2;
constexpr int kExitUsage = 64;

constexpr const char* kUsage =
    "usage: veltrane-collect [--ext LIST] [--tag TEXT] [--read-ahead N] SOURCE\n"
    "\n"
    "Copies every file below SOURCE whose extension occurs in LIST and whose\n"
    "text holds TEXT into the mirror tree \"labz\" beside SOURCE, under the\n"
    "same relative path. Directories named \"build\" are skipped; existing\n"
    "copies are never overwritten.\n"
    "\n"
    "  --ext LIST   extension list, searched as one text\n"
    "               (default \"%s\")\n"
    "  --tag TEXT   marker text (default \"%s\")\n"
    "  --read-ahead N\n"
    "               threads that read files ahead of the walk (default %d;\n"
    "               0 reads each file as the walk reaches it)\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 run completed (failed copies included), 1 SOURCE does not\n"
    "exist, 2 the run ended on an error, 64 wrong usage.\n";

void PrintUsage(std::FILE* to) {
  std::fprintf(to, kUsage, veltrane::kDefaultExtList, veltrane::kDefaultTag,
               veltrane::kDefaultReadAheadThreads);
}

int Usage(const char* problem) {
  std::fprintf(stderr, "veltrane-collect: %s\n", problem);
  PrintUsage(stderr);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::string ext = veltrane::kDefaultExtList;
  std::string tag = veltrane::kDefaultTag;
  int read_ahead = veltrane::kDefaultReadAheadThreads;
  std::string source;
  bool have_source = false;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_done && (arg == "--help" || arg == "-h")) {
      PrintUsage(stdout);
      return kExitCompleted;
    }
    if (!options_done && arg == "--version") {
      std::printf("veltrane-collect %s\n", VELTRANE_VERSION);
      return kExitCompleted;
    }
    if (!options_done && (arg == "--ext" || arg == "--tag")) {
      if (i + 1 >= argc) return Usage((arg + " needs a value").c_str());
      (arg == "--ext" ? ext : tag) = argv[++i];
      continue;
    }
    if (!options_done && arg == "--read-ahead") {
      if (i + 1 >= argc) return Usage("--read-ahead needs a value");
      const std::string value = argv[++i];
      if (value.empty() || value.size() > 2 ||
          value.find_first_not_of("0123456789") != std::string::npos) {
        return Usage("--read-ahead takes a number of threads from 0 to 99");
      }
      read_ahead = std::stoi(value);
      continue;
    }
    if (!options_done && arg == "--") {
      options_done = true;
      continue;
    }
    if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    }
    if (have_source) return Usage("only one SOURCE may be given");
    source = arg;
    have_source = true;
  }
  if (!have_source) return Usage("SOURCE is missing");

  const bool terminal = veltrane::IsInteractiveTerminal(stderr);
  veltrane::ConsoleHost host(source, ext, tag, stdout, stderr, terminal);
  try {
    veltrane::Collector collector(veltrane::SystemPlatform(), host);
    collector.SetReadAheadThreads(read_ahead);
    const auto outcome = collector.Button2Click();
    return outcome == veltrane::RunOutcome::kCompleted ? kExitCompleted : kExitSourceMissing;
  } catch (const std::bad_alloc&) {
    host.FinishStatus();
    std::fprintf(stderr, "veltrane-collect: out of memory\n");
  } catch (const std::exception& e) {
    host.FinishStatus();
    std::fprintf(stderr, "veltrane-collect: %s\n", e.what());
  }
  return kExitRunFailed;
}
