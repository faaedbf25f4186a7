#pragma once
#include <cstdint>
#include <string>

#include "engine/mirror_copy.h"
#include "engine/paths.h"
#include "engine/port.h"
#include "engine/run_index.h"
#include "engine/run_observer.h"
#include "engine/run_settings.h"
#include "engine/system_text.h"
#include "engine/tree_walk.h"
#include "platform/platform.h"

namespace veltrane {

// Read-ahead workers a run uses unless told otherwise: fewer than 0 is as
// many as the storage rewards, from one (what paid best on a warm cache and
// two cores) up.
inline constexpr int kDefaultReadAheadThreads = -1;

enum class RunOutcome { kCompleted, kSourceMissing };

// One collection run, from the host's boxes to its closing lines, over the
// walk beneath it.
class Collector {
 public:
  Collector(Platform& platform, RunHost& host);

  // Runs one collection from the host's boxes. Throws FileError (or
  // std::bad_alloc) when a file cannot be read; Go! is enabled again first.
  RunOutcome Button2Click();

  // The walk alone, with the settings as they are (TreeWalk::ScanFolder).
  void ScanFolder(const std::string& dir) { walk_.ScanFolder(dir); }
  // Copies `dir` + `name` into the mirror tree; logs a failure, never throws.
  void CopyToMirror(const std::string& dir, const std::string& name);
  std::string SysText(std::uint32_t code) { return veltrane::SysText(platform_, code); }

  // The threads that work ahead of the walk (TreeWalk::SetReadAheadThreads).
  void SetReadAheadThreads(int threads) { walk_.SetReadAheadThreads(threads); }
  // The workers the last run ended with.
  int WorkersUsed() const { return walk_.WorkersUsed(); }
  // Told of every file's outcome; null for none.
  void SetObserver(RunObserver* observer) {
    observer_ = observer ? observer : &no_observer_;
    copy_.SetObserver(observer_);
    walk_.SetObserver(observer_);
  }
  // Walks and examines as ever but makes nothing (and removes nothing): no directory, no copy. In
  // place of a copy's outcome, one line per tagged file:
  // "Would copy: FROM  to  TO", "Exists already: FROM  to  TO", or
  // "Would fail (REASON): FROM  to  TO" where its directory cannot be made.
  void SetDryRun(bool dry_run) { copy_.SetDryRun(dry_run); }

  // Where the index of each collection is kept (a directory); empty: no
  // index, every file of interest is opened and searched. `version` is the
  // program's: an index another version made is ignored.
  // A directory inside the source or the mirror is not used: the run goes
  // without the index.
  void SetIndexDirectory(std::string dir, std::string version) {
    index_dir_ = std::move(dir);
    index_version_ = std::move(version);
  }
  // Why the index directory cannot serve a run from the host's boxes as
  // they are now (IndexPlaceProblem); empty when it can, or when there is
  // none, or when the source does not exist (the run says so).
  std::string IndexDirectoryProblem();
  // Why `report` may not be written for a run from the host's boxes
  // (ReportPlaceProblem); empty when it may, or the source does not exist.
  std::string ReportProblem(const std::string& report);
  const IndexUse& LastIndexUse() const { return index_.Use(); }

  // Sets the settings directly, as the run does at its start (for tests
  // that drive the walk alone).
  void SetSettings(const RunSettings& settings);
  const RunSettings& Settings() const { return settings_; }
  const PathRules& Rules() const { return rules_; }

 private:
  // The source the run takes from the typed text: its full path, or the
  // text itself where it has none.
  std::string FullSource(const std::string& typed);
  // The mirror root beside the source root `source`.
  std::string MirrorRootOf(const std::string& source) const;
  // The source and mirror roots a run from the host's boxes would take;
  // false when the source is no directory.
  bool SourceRoots(std::string& source, std::string& mirror);

  Platform& platform_;
  RunHost& host_;
  PathRules rules_;
  RunSettings settings_;
  RunObserver no_observer_;
  RunObserver* observer_ = &no_observer_;
  MirrorCopy copy_;
  RunIndex index_;
  TreeWalk walk_;
  std::string index_dir_;  // as given; the run takes it full
  std::string index_version_;
};

}  // namespace veltrane
