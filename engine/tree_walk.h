#pragma once
// The walk beneath one run: every directory below the source but "build"
// ones, the mirror and links back into the walk, each listed whole before
// anything below it is opened; every file of interest answered (by the
// index, by a worker ahead of the walk, or here) and, when it holds the
// marker, copied into the mirror in the walk's order.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/copy_stage.h"
#include "engine/file_examiner.h"
#include "engine/give_way.h"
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

class TreeWalk {
 public:
  TreeWalk(Platform& platform, MainWindowPort& host, const PathRules& rules, MirrorCopy& copy,
           RunIndex& index);

  // Takes the settings of the run about to walk, and forgets the mirror's
  // identity of the run before.
  void Start(const RunSettings& settings);
  // Walks `dir` (ending in the separator) and all its subdirectories but
  // "build" ones, the mirror itself and links back into the walk.
  void ScanFolder(const std::string& dir);
  // What the walk listed in `dir`, when it is the directory being walked.
  const std::vector<DirEntry>* Siblings(const std::string& dir) const;

  // Directories are listed and files of interest opened and searched by
  // this many threads ahead of the walk (0: by the run's own thread, as it
  // reaches them; fewer than 0: as many as pay). Every effect still
  // happens on the run's thread, in the walk's order.
  void SetReadAheadThreads(int threads) { read_ahead_threads_ = threads; }
  // The workers the last walk ended with.
  int WorkersUsed() const { return workers_used_; }
  void SetObserver(RunObserver* observer) { observer_ = observer; }
  // True when the workers let descriptors go, so that a step that failed
  // for want of them is worth trying again.
  // Asked on the copier's thread too, which the run's thread answers.
  bool YieldDescriptors();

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

  // Walks the entries of `dir` as `listing` gives them.
  void Walk(const std::string& dir, const Listing& listing);
  Listing TakeListing(const std::string& dir);
  // Whether the directory `dir`, listed as `listing`, is the mirror.
  bool IsTheMirror(const std::string& dir, const Listing& listing);
  // Settles what a listed entry is, asking by path only where the listing
  // cannot tell; logs what cannot be examined.
  Kind Classify(const std::string& path, const DirEntry& entry, bool& link);
  void EnterDirectory(const std::string& path, const std::string& name, bool link);
  // The directory on the walk path (or the mirror) that `sub` is, if any.
  std::optional<std::string> LoopTarget(const std::string& sub);
  // The mirror's identity, asked until it exists.
  void AskMirrorIdentity();
  // The mirror, when `dir` is it or lies below it (by identity, as the
  // system climbs).
  std::optional<std::string> InsideMirror(const std::string& dir);
  // Examines the file `name` in `dir`, at `path`, with the facts its
  // listing gave.
  void ExamineFile(const std::string& dir, const std::string& name, const std::string& path,
                   const FileFacts& listed);
  // The answer for the file of `job`: the index's, when the file is
  // unchanged since it was recorded, or found in its bytes.
  Examination Answer(const WorkAhead::Job& job, FileExaminer& examiner,
                     const std::atomic<bool>* cancel, const GiveWay& give_way);

  // Keeps a worker's tagged file open for its copy, where the system lets
  // one more be held (above).
  void HoldAhead(Examination& result);
  // Whether the listing of `dir` is to carry the facts of `entry`: a file
  // of interest the index may answer.
  bool WantsFacts(const std::string& dir, const DirEntry& entry) const;
  // What the work ahead of the walk may do for the listed directory `dir`.
  void Plan(const std::string& dir, Listing& listing, std::vector<WorkAhead::Job>& jobs) const;
  // What a copy's outcome asks of the walk, once its lines are delivered.
  void CopyDelivered(const std::string& dir, const std::string& name, MirrorCopy::Result copied,
                     bool walking);
  // Walks `dir` and, with the copy stage, delivers every copy queued
  // before the walk ends, however it ends.
  void WalkAndDeliver(const std::string& dir);
  bool IsOfInterest(const std::string& name) const;
  bool IsMirrorDir(const std::string& dir) const;
  void PassOver(const std::string& path, const std::string& reason);
  [[noreturn]] void RaiseFileError(const char* what, const std::string& path, std::uint32_t code);

  std::string SysText(std::uint32_t code) { return veltrane::SysText(platform_, code); }

  Platform& platform_;
  MainWindowPort& host_;
  const PathRules& rules_;
  RunSettings settings_;
  std::string mirror_key_;
  std::optional<FileId> mirror_id_;
  FileExaminer examiner_;
  int read_ahead_threads_ = 0;
  RunObserver no_observer_;
  RunObserver* observer_ = &no_observer_;
  MirrorCopy& copy_;
  std::unique_ptr<WorkAhead> work_ahead_;
  std::unique_ptr<CopyStage> copy_stage_;  // null: copies made on the run's thread
  RunIndex& index_;
  FactsWanted facts_wanted_;  // empty without an index
  int workers_used_ = 0;
  std::vector<Frame> frames_;
  std::thread::id walk_thread_;             // the run's own thread, the one that may give way
  std::atomic<std::size_t> held_ahead_{0};  // workers' tagged files held open for the walk
};

}  // namespace veltrane
