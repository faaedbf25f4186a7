#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/file_examiner.h"
#include "engine/mirror_copy.h"
#include "engine/paths.h"
#include "engine/port.h"
#include "engine/run_index.h"
#include "engine/run_observer.h"
#include "engine/run_settings.h"
#include "engine/system_text.h"
#include "engine/work_ahead.h"
#include "platform/platform.h"

namespace veltrane {

// Read-ahead workers a run uses unless told otherwise: fewer than 0 is as
// many as the storage rewards, from one (what paid best on a warm cache and
// two cores) up.
inline constexpr int kDefaultReadAheadThreads = -1;

enum class RunOutcome { kCompleted, kSourceMissing };

// One collection run and the walk beneath it.
class Collector {
 public:
  Collector(Platform& platform, RunHost& host);

  // Runs one collection from the host's boxes. Throws FileError (or
  // std::bad_alloc) when a file cannot be read; Go! is enabled again first.
  RunOutcome Button2Click();

  // Walks `dir` (ending in the separator) and all its subdirectories but
  // "build" ones, the mirror itself and links back into the walk.
  void ScanFolder(const std::string& dir);
  // Copies `dir` + `name` into the mirror tree; logs a failure, never throws.
  void CopyToMirror(const std::string& dir, const std::string& name);
  std::string SysText(std::uint32_t code) { return veltrane::SysText(platform_, code); }

  // Directories are listed and files of interest opened and searched by
  // this many threads ahead of the walk (0: by the run's own thread, as it
  // reaches them; fewer than 0: as many as pay). Every effect still
  // happens on the run's thread, in the walk's order.
  void SetReadAheadThreads(int threads) { read_ahead_threads_ = threads; }
  // The workers the last run ended with.
  int WorkersUsed() const { return workers_used_; }
  // Told of every file's outcome; null for none.
  void SetObserver(RunObserver* observer) {
    observer_ = observer ? observer : &no_observer_;
    copy_.SetObserver(observer_);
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
  // none.
  std::string IndexDirectoryProblem();
  const IndexUse& LastIndexUse() const { return index_.Use(); }

  // Sets the settings directly, as the run does at its start (for tests
  // that drive the walk alone).
  void SetSettings(const RunSettings& settings);
  const RunSettings& Settings() const { return settings_; }
  const PathRules& Rules() const { return rules_; }

 private:
  // A directory on the current walk path. Its identity is asked for only
  // when a link makes a loop possible.
  struct Frame {
    explicit Frame(std::string frame_dir, bool below_link = false)
        : dir(std::move(frame_dir)), via_link(below_link) {}
    std::string dir;
    bool via_link = false;                           // entered through a link, or below one
    const std::vector<DirEntry>* entries = nullptr;  // its listing, once read
    std::optional<FileId> id;
    bool id_tried = false;
  };

  enum class Kind { kDirectory, kFile, kPassedOver };

  // The source the run takes from the typed text: its full path, or the
  // text itself where it has none.
  std::string FullSource(const std::string& typed);
  // The mirror root beside the source root `source`.
  std::string MirrorRootOf(const std::string& source) const;

  void Walk(const std::string& dir);
  // Settles what a listed entry is, asking by path only where the listing
  // cannot tell; logs what cannot be examined.
  Kind Classify(const std::string& path, const DirEntry& entry, bool& link);
  void EnterDirectory(const std::string& path, const std::string& name, bool link);
  // The directory on the walk path (or the mirror) that `sub` is, if any.
  std::optional<std::string> LoopTarget(const std::string& sub);
  // Examines the file `name` in `dir`, at `path`, with the facts its
  // listing gave.
  void ExamineFile(const std::string& dir, const std::string& name, const std::string& path,
                   const FileFacts& listed);
  // The answer for the file of `job`: the index's, when the file is
  // unchanged since it was recorded, or found in its bytes.
  Examination Answer(const WorkAhead::Job& job, FileExaminer& examiner,
                     const std::atomic<bool>* cancel, const GiveWay& give_way);

  // Whether the listing of `dir` is to carry the facts of `entry`: a file
  // of interest the index may answer.
  bool WantsFacts(const std::string& dir, const DirEntry& entry) const;
  // What the work ahead of the walk may do for the listed directory `dir`.
  void Plan(const std::string& dir, Listing& listing, std::vector<WorkAhead::Job>& jobs) const;
  // What the walk listed in `dir`, when it is the directory being walked.
  const std::vector<DirEntry>* Siblings(const std::string& dir) const;
  bool IsOfInterest(const std::string& name) const;
  bool IsMirrorDir(const std::string& dir) const;
  void PassOver(const std::string& path, const std::string& reason);
  [[noreturn]] void RaiseFileError(const char* what, const std::string& path, std::uint32_t code);

  Platform& platform_;
  RunHost& host_;
  PathRules rules_;
  RunSettings settings_;
  std::string mirror_key_;
  std::optional<FileId> mirror_id_;
  FileExaminer examiner_;
  int read_ahead_threads_ = 0;
  RunObserver no_observer_;
  RunObserver* observer_ = &no_observer_;
  MirrorCopy copy_;
  std::unique_ptr<WorkAhead> work_ahead_;
  RunIndex index_;
  std::string index_dir_;  // as given; the run takes it full
  std::string index_version_;
  FactsWanted facts_wanted_;  // empty without an index
  int workers_used_ = 0;
  std::vector<Frame> frames_;
  std::thread::id walk_thread_;  // the run's own thread, the one that may give way
};

}  // namespace veltrane
