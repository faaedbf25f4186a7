#pragma once
// The copy of a tagged file into the mirror: each mirror directory made
// once a run and swept of what interrupted copies left there before the
// first copy into it; the copy itself or its refusal, with the log's lines;
// in a dry run, what the run would do, asked as the run asks. After a
// completed run the rest of the mirror is swept too, so no leftover
// outlives the next completed run.

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/file_examiner.h"
#include "engine/give_way.h"
#include "engine/paths.h"
#include "engine/port.h"
#include "engine/run_observer.h"
#include "engine/work_ahead.h"
#include "platform/platform.h"

namespace veltrane {

struct RunSettings;

class MirrorCopy {
 public:
  enum class Result { kDone, kSourceIsDirectory };

  MirrorCopy(Platform& platform, RunHost& host, const PathRules& rules);

  // Forgets the directories of an earlier run.
  void Start(const RunSettings& settings);
  // Makes nothing and removes nothing; says what the run would do.
  void SetDryRun(bool dry_run) { dry_run_ = dry_run; }
  bool IsDryRun() const { return dry_run_; }
  void SetObserver(RunObserver* observer) { observer_ = observer; }
  // Asked when a step failed for want of descriptors: true when others
  // have let theirs go since, so that the step is worth trying again.
  void SetDescriptorsFreed(std::function<bool()> freed) { descriptors_freed_ = std::move(freed); }

  // Copies `dir` + `name`, as `examined` found it, to the mirror: from the
  // open file the examination kept, or from what the name leads to, which
  // must then be the file examined; published only if it held still.
  // `siblings` are the entries the walk listed in `dir`, or null when it
  // listed none: a leftover's name that one of them bears is a source's,
  // and stays. kSourceIsDirectory, with nothing logged, when the file has
  // become a directory since it was listed.
  Result Copy(const std::string& dir, const std::string& name,
              const std::vector<DirEntry>* siblings, const Examination& examined);

  // As Copy, away from the run's thread: its log lines go to `log` and
  // the observer's calls to `observer`, for the run's thread to deliver in
  // the walk's order, and `give_way` is called between the steps of a long
  // copy (what it throws passes out; no temporary stays). Only one copy at
  // a time, whichever thread makes it.
  Result CopyAside(const std::string& dir, const std::string& name,
                   const std::vector<DirEntry>* siblings, const Examination& examined,
                   MainWindowPort& log, RunObserver& observer, const GiveWay& give_way);
  // Of the entries the walk listed in a directory (null: none listed),
  // those that can account for a leftover in its mirror directory (as
  // Copy's `siblings`): the rest never do, so a copy made later needs only
  // these.
  static std::optional<std::vector<DirEntry>> SweepSiblings(const std::vector<DirEntry>* siblings);

  // After a completed run: sweeps the mirror directories no copy reached.
  void SweepMirror();

 private:
  struct DirState {
    bool made = false;
    bool swept = false;
    bool probed = false;
    std::uint32_t probe_code = 0;
  };

  void DryRun(const std::string& target, const std::string& from, const std::string& to);
  // Removes the leftovers among `entries` of the mirror directory `target`
  // that no entry of its source directory `source` accounts for.
  void Sweep(const std::string& target, const std::vector<DirEntry>& entries,
             const std::string& source, const std::vector<DirEntry>* siblings);
  void SweepBelow(const std::string& target, const std::string& rel, int depth);
  std::string SysText(std::uint32_t code);
  // Whether the step that just failed with `code` may be tried again (above).
  bool Freed(std::uint32_t code);
  // Makes the mirror directory `target` and what is missing above it (as
  // Platform::MakeDirectories).
  bool MakeTarget(const std::string& target, std::string& made);
  // The whole listing of `dir`, tried again where descriptors ran short.
  Listing List(const std::string& dir);

  Platform& platform_;
  RunHost& host_;
  const PathRules& rules_;
  RunObserver no_observer_;
  RunObserver* observer_ = &no_observer_;
  MainWindowPort* log_;  // where a copy's lines go: the run's host, or a record
  std::string source_root_;
  std::string mirror_root_;
  bool dry_run_ = false;
  std::unordered_map<std::string, DirState> dirs_;  // by the mirror directory's key
  // The outermost mirror directories this run made, by key: nothing an
  // earlier run left can be in them or below them.
  std::unordered_set<std::string> made_;
  // The mirror directories this run made or found, by key, the root
  // among them: one below any of them is made from it.
  std::unordered_set<std::string> standing_;
  std::function<void()> give_way_;
  std::function<bool()> descriptors_freed_;
};

}  // namespace veltrane
