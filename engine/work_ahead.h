#pragma once
// The work ahead of the walk: directory listings and files of interest,
// listed, opened and searched by worker threads before the walk reaches
// them. The walk takes each listing and each answer when it gets there, so
// every effect (log line, status, copy, the error that ends a run, "Passed
// over" lines) stays on the run's thread in the walk's order; only the
// waiting on the storage moves. A worker that lists a directory queues
// what the walk will need of it at once, ahead of older work, so the work
// runs depth first, as the walk does: each job has its place in the walk's
// order (its directory's place, then its own), and workers take the first
// job in that order. Memory is bounded: answers and
// listings held ahead stop at a budget until the walk catches up.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/file_examiner.h"
#include "engine/give_way.h"
#include "platform/platform.h"

namespace veltrane {

// A directory's listing, read whole.
struct Listing {
  bool opened = false;     // false: it could not be opened, for `code`
  std::uint32_t code = 0;  // the open's failure, or what cut the listing short; 0: whole
  std::vector<DirEntry> entries;
};

// Whether the walk will want the facts of the plain file `entry` of the
// directory `dir` (to ask the index about it).
using FactsWanted = std::function<bool(const std::string& dir, const DirEntry& entry)>;

// Reads the listing of `dir` whole, asks the facts of the files `wanted`
// names where the listing does not give them, and closes it. Gives way
// every so many entries: one directory may hold a hundred thousand.
Listing ListWhole(Platform& platform, const std::string& dir, const FactsWanted& wanted = {},
                  const GiveWay& give_way = {});

class WorkAhead {
 public:
  // Listings and answers held ahead of the walk at most: past this the
  // workers wait, so a run stopped early has not opened the whole tree.
  static constexpr std::size_t kMaxAhead = 512;
  // The most workers an adaptive run grows to.
  static constexpr int kMaxWorkers = 16;
  // From this many workers on, the storage is slow enough that a worker
  // takes files a batch at a time: opened together, their first chunks
  // fetched together, then searched one after the other. A batch is at
  // most kBatch files, and smaller where the platform lets fewer be held
  // open ahead.
  static constexpr int kBatchFrom = 4;
  static constexpr std::size_t kBatch = 8;

  struct Job {
    std::string path;  // a directory (ending in the separator) or a file
    bool listing = false;
    FileFacts facts;  // a file's, where its listing gave them
  };
  // What the walk will need of the listed directory `dir`: its files of
  // interest and the directories it will enter, in its order. May add to
  // the entries what the walk will ask of them. Called on worker threads
  // too, before the walk sees the listing.
  using Planner =
      std::function<void(const std::string& dir, Listing& listing, std::vector<Job>& jobs)>;

  // Works out the answer for the file of `job` with `examiner`: gives up
  // early once `cancel` is set, and gives way between chunks.
  using Answerer =
      std::function<Examination(const Job& job, FileExaminer& examiner,
                                const std::atomic<bool>* cancel, const GiveWay& give_way)>;

  // `threads` workers; fewer than 0: one to begin with, and more while the
  // walk waits for work that waits on the storage. `between_jobs` is called
  // on the walk's thread after each job it does while it waits. Listings
  // carry the facts of the files `wanted` names.
  WorkAhead(Platform& platform, int threads, Planner planner, Answerer answerer,
            GiveWay between_jobs = {}, FactsWanted wanted = {});
  // Stops the workers (a file being searched is given up between chunks)
  // and waits for them.
  ~WorkAhead();
  WorkAhead(const WorkAhead&) = delete;
  WorkAhead& operator=(const WorkAhead&) = delete;

  // The listing of `dir`: a worker's, or read here. Queues what the walk
  // will need of it, when no worker has.
  // `here` does queued work meanwhile, should the walk have to wait.
  Listing TakeListing(const std::string& dir, FileExaminer& here, const GiveWay& give_way = {});
  // The answer for the file `path`: a worker's, or worked out here with
  // `here` when no worker has begun it.
  Examination TakeFile(const Job& job, FileExaminer& here, const GiveWay& give_way = {});
  // Drops what was queued for `dir` and below it: the walk will not enter it.
  void Forget(const std::string& dir);
  // For the walk, whose own step failed for want of descriptors: the
  // workers take nothing more this run, as if there were none, and this
  // waits until none holds a descriptor. True when they may have held
  // some, so that the step is worth trying again; false when it failed
  // with no worker holding any, as it would have without workers.
  bool YieldDescriptors();

  int Workers() const { return worker_count_.load(); }

 private:
  enum State { kQueued, kRunning, kDone, kTaken };
  // A job's place in the walk's order: its directory's place, then its
  // position among the jobs of that directory.
  using Place = std::vector<std::uint32_t>;
  struct Slot {
    Job job;
    Place place;
    std::atomic<int> state{kQueued};
    Examination result;  // written before state becomes kDone
    Listing listing;
  };

  struct EarlierInWalk {
    bool operator()(const std::shared_ptr<Slot>& a, const std::shared_ptr<Slot>& b) const {
      return a->place < b->place;
    }
  };
  // Queues the jobs of the directory at `place`, giving way between every
  // so many.
  void Queue(const Place& place, std::vector<Job>& jobs,
             const GiveWay& give_way);  // takes the jobs' paths
  // Takes the queued or begun job for `path` out of the slots; null when
  // there is none.
  std::shared_ptr<Slot> Claim(bool listing, const std::string& path);
  // Waits for a slot a worker is on, doing queued work meanwhile.
  void Await(Slot& slot, FileExaminer& here, const GiveWay& give_way);
  void Settle();  // one answer or listing less held ahead
  // Claims the first work no one has begun; null when there is none (or
  // what is held ahead fills the budget).
  std::shared_ptr<Slot> NextQueued();
  std::shared_ptr<Slot> NextQueuedLocked();  // the same, the lock held
  // A worker's next work: the first queued job and, where the workers are
  // many, the files queued right after it.
  void NextBatch(std::vector<std::shared_ptr<Slot>>& batch);
  // Does a claimed job and publishes its outcome.
  void Complete(Slot& slot, FileExaminer& examiner, const GiveWay& give_way = {});
  void Work();
  // Whether `code` is a failure for want of descriptors that the walk is
  // to try again itself, all workers stopped: it may be theirs.
  bool RetryAlone(std::uint32_t code);
  // Counts one take; `behind`: its work was not done ahead.
  void MaybeGrow(bool behind);

  Platform& platform_;
  const bool adaptive_;
  const Planner planner_;
  const Answerer answerer_;
  const GiveWay between_jobs_;
  const FactsWanted wanted_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable result_ready_;
  std::set<std::shared_ptr<Slot>, EarlierInWalk> queue_;
  Place walk_place_;  // the place of what the walk took last
  // Jobs by path, listings apart from files; a key views the path its own
  // slot holds, so finding a job copies no path.
  using Slots = std::unordered_map<std::string_view, std::shared_ptr<Slot>>;
  Slots& SlotsOf(bool listing) { return listing ? listings_ : files_; }
  Slots listings_;
  Slots files_;
  std::atomic<std::size_t> done_ahead_{0};  // outcomes given and not yet taken
  std::atomic<bool> walk_waiting_{false};
  std::atomic<bool> stop_{false};
  // Set when descriptors ran short: the walk does the rest alone.
  bool alone_ = false;
  int busy_ = 0;  // workers holding a job (and its descriptors)
  std::condition_variable idle_;
  std::vector<std::thread> workers_;
  std::atomic<int> worker_count_{0};  // workers_'s size, for the workers to read
  std::size_t batch_ = 1;             // files a worker takes at a time, at most
  // What the adaptive count looks at: takes, and those whose work was not
  // done ahead, since the last look.
  int takes_ = 0;
  int waits_ = 0;
  double window_started_ = 0;
  long long window_cpu_started_ = 0;
  double window_walk_cpu_ = -1;
  double window_walk_queued_ = -1;
  double spun_ = 0;  // seconds the walk spun for outcomes since the last look
};

}  // namespace veltrane
