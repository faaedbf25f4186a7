#pragma once
// The account of one run, file by file, for scripts and reviews: what was
// copied, which refused copies are identical to their source and which are
// stale, what failed, and which mirror files no tagged source accounts for.
// The console host prints it; the run itself is unchanged by it.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/give_way.h"
#include "engine/paths.h"
#include "engine/run_observer.h"
#include "engine/run_settings.h"
#include "platform/platform.h"

namespace veltrane {

struct ReportRecord {
  std::string source;   // as the program shows paths; empty for an orphan
  std::string mirror;   // empty where the file has none
  std::string outcome;  // copied, would-copy, identical, stale, failed, changed,
                        // passed-over, not-tagged, orphan, unverified
                        // (a mirror file whose source was passed over),
                        // leftover (an interrupted copy's temporary that
                        // stays)
  std::string reason;   // the system's text, where there is one
};

struct ReportCounts {
  std::uint64_t files_listed = 0;
  std::uint64_t examined = 0;
  std::uint64_t copied = 0;  // or, in a dry run, would be
  std::uint64_t identical = 0;
  std::uint64_t stale = 0;
  std::uint64_t refused = 0;  // refused copies not compared
  std::uint64_t failed = 0;   // failed copies, passed-over files, the run's error
  std::uint64_t orphans = 0;
};

class RunReport : public RunObserver {
 public:
  // `compare`: refused copies are compared with their sources and the
  // mirror is walked for orphans when the run is over; otherwise only
  // counted. `untagged`: files of interest without the marker get records.
  RunReport(Platform& platform, bool compare, bool untagged);

  void FileListed() override { ++counts_.files_listed; }
  void FileExamined(const std::string& path, bool tagged) override;
  void Copied(const std::string& from, const std::string& to) override;
  void CopyRefused(const std::string& from, const std::string& to, std::uint32_t code) override;
  void CopyFailed(const std::string& from, const std::string& to, std::uint32_t code) override;
  void WouldCopy(const std::string& from, const std::string& to) override;
  void PassedOver(const std::string& path, const std::string& reason) override;
  void LeftoverKept(const std::string& path, const std::string& reason) override;

  // Called between the pieces of the work after the run (a chunk compared,
  // a mirror entry weighed), so the host can stop it: what it throws
  // passes out of Finish.
  void SetGiveWay(GiveWay give_way) { give_way_ = std::move(give_way); }

  // The error that ended the run at `path`, with the system's text.
  void RunFailed(const std::string& path, const std::string& reason);
  // Settles the refused copies and, after a completed run, finds the
  // orphans below the run's mirror root.
  void Finish(const RunSettings& settings, bool completed);

  const std::vector<ReportRecord>& Records() const { return records_; }
  const ReportCounts& Counts() const { return counts_; }
  bool Compared() const { return compare_; }

 private:
  // kIdentical, kStale, or failed with the reason in `reason`.
  enum class Sameness { kIdentical, kStale, kFailed };
  Sameness Compare(const std::string& from, const std::string& to, std::string& reason);
  void FindOrphans(const std::string& dir, const RunSettings& settings);
  // Whether the walk passed over the mirror file's source, or a directory
  // above it, so that no one can tell whether a source accounts for it.
  bool SourcePassedOver(const std::string& mirror_path, const RunSettings& settings) const;

  Platform& platform_;
  PathRules rules_;
  bool compare_;
  bool untagged_;
  std::vector<ReportRecord> records_;
  std::vector<std::size_t> refused_;             // records to settle, by index
  std::unordered_set<std::string> accounted_;    // mirror paths of tagged files, as keys
  std::unordered_set<std::string> passed_over_;  // paths the walk passed over, as keys
  ReportCounts counts_;
  std::string left_;
  std::string right_;
  GiveWay give_way_;
};

}  // namespace veltrane
