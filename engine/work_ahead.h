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
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/file_examiner.h"
#include "engine/give_way.h"
#include "engine/worker_count.h"
#include "platform/platform.h"

namespace veltrane {

// A directory's listing, read whole.
struct Listing {
  bool opened = false;     // false: it could not be opened, for `code`
  std::uint32_t code = 0;  // the open's failure, or what cut the listing short; 0: whole
  std::vector<DirEntry> entries;
  // The directory listed, where the listing could tell.
  std::optional<FileId> id;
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
  // Once that is reached, the workers wait until the walk has taken this
  // many: woken for every answer taken, they would crowd the walk.
  static constexpr std::size_t kRefill = 64;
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

  // `threads` workers; fewer than 0: as many as get the most done, found
  // as the run goes (see WorkerCount). `between_jobs` is called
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
  // `listed`: the facts its listing gave.
  Examination TakeFile(const std::string& path, const FileFacts& listed, FileExaminer& here,
                       const GiveWay& give_way = {});
  // The walk has walked `listing`, of `dir`: it is freed with the
  // directory's jobs, by a worker.
  void Leave(const std::string& dir, Listing&& listing);
  // Drops what was queued for `dir` and below it: the walk will not enter it.
  void Forget(const std::string& dir);
  // For the walk, whose own step failed for want of descriptors: the
  // workers take nothing more this run, as if there were none, and this
  // waits until none holds a descriptor. True when they may have held
  // some, so that the step is worth trying again; false when it failed
  // with no worker holding any, as it would have without workers.
  bool YieldDescriptors();

  // The workers kept busy at the end (or now).
  int Workers() const { return target_.load(); }

 private:
  // kTaken: the walk has its outcome, or has given it up, even while a
  // worker is still on it; no outcome is published for it then.
  enum State { kQueued, kRunning, kDone, kTaken };
  // A job's place in the walk's order: its directory's place, then its
  // position among the jobs of that directory.
  using Place = std::vector<std::uint32_t>;
  struct DirJobs;
  struct Slot {
    Job job;
    std::atomic<int> state{kQueued};
    Examination result;  // written before state becomes kDone
    Listing listing;
    // A listing's: the jobs it queued. Written before kDone, and queued
    // only once the listing is done, so a listing given up queues nothing.
    std::shared_ptr<DirJobs> below;
    std::uint64_t work = 0;  // what doing it counted as, for the worker count
  };
  // The jobs of one listed directory, in an array in the order the walk
  // takes them: the walk finds each where it looks next, with no path
  // hashed and no lock taken. Shared by the queue, the walk and the
  // workers on one of its jobs, so whoever lets go last frees it, and no
  // one frees what another still holds.
  struct DirJobs {
    Place place;      // the directory's
    std::string dir;  // its path, with which every job's path begins
    std::unique_ptr<Slot[]> slots;
    std::uint32_t size = 0;
    std::uint32_t next = 0;       // the first a worker may still take; the lock held
    std::uint32_t walk_next = 0;  // where the walk looks first; the walk's own
    bool queued = false;          // in queue_, keyed by its next slot's place; the lock held
    bool retired = false;         // given up by the walk; the lock held
    Listing walked;               // the walk's, freed with the jobs
  };
  using DirJobsPtr = std::shared_ptr<DirJobs>;
  // The directory whose next job comes first in the walk's order.
  struct EarlierInWalk {
    bool operator()(const DirJobsPtr& a, const DirJobsPtr& b) const;
  };
  // A claimed job: its directory, held while the job is, and its place there.
  struct Claimed {
    DirJobsPtr dir;
    std::uint32_t index = 0;
    Slot& slot() const { return dir->slots[index]; }
  };

  // The jobs of the directory `dir` at `place`, not yet queued; null when
  // there are none. Takes the jobs' paths; gives way every so many.
  DirJobsPtr MakeJobs(const Place& place, const std::string& dir, std::vector<Job>& jobs,
                      const GiveWay& give_way);
  // Lets the workers take the jobs of `jobs`; the lock held.
  void QueueLocked(const DirJobsPtr& jobs);
  // Lists `dir` on the walk's thread, and queues what it plans.
  Listing ListHere(const std::string& dir, const GiveWay& give_way);
  // The walk's: finds the job for `path` among those of the directories it
  // is in, leaving those it has left; the slot may be begun or done.
  Claimed Find(bool listing, const std::string& path);
  // The walk has left the directory or will not enter it: its jobs are
  // given up. The lock held.
  void RetireLocked(const DirJobsPtr& dir);
  // A job the walk will not take: whatever it queued goes too.
  void GiveUpLocked(Slot& slot);
  // Sets walk_place_ to the place of the job claimed.
  void WalkAt(const Claimed& claimed);
  // Waits for a slot a worker is on, doing queued work meanwhile; true
  // when it was done already.
  bool Await(Slot& slot, FileExaminer& here, const GiveWay& give_way);
  void Settle();  // one answer or listing less held ahead
  // Lets the workers take work again once the walk has taken enough of
  // what is held ahead; the lock held.
  void RefilledLocked();
  // Claims the first work no one has begun; empty when there is none (or
  // what is held ahead fills the budget). The lock held.
  Claimed NextQueuedLocked();
  // A worker's next work: the first queued job and, where the workers are
  // many, the files queued right after it.
  void NextBatch(std::vector<Claimed>& batch);
  // Does a claimed job and publishes its outcome.
  void Complete(const Claimed& claimed, FileExaminer& examiner, const GiveWay& give_way = {});
  void Work(int index);
  // What a job done counts as: a listing by its entries, a file by its
  // size, so that a span of large files is no slower than one of small.
  static std::uint64_t ListingWork(const Listing& listing);
  static std::uint64_t FileWork(const Job& job, const Examination& result);
  // The walk took `work` that it or a worker did: tells the worker count,
  // and keeps the workers it answers.
  void Took(std::uint64_t work, bool waited);
  // The walk did `work` itself, as it took it.
  void DidHere(std::uint64_t work);
  // Keeps `count` workers busy from now on, starting those not yet there.
  void SetTarget(int count);
  // Whether `code` is a failure for want of descriptors that the walk is
  // to try again itself, all workers stopped: it may be theirs.
  bool RetryAlone(std::uint32_t code);

  Platform& platform_;
  std::unique_ptr<WorkerCount> count_;  // null: the count is fixed
  const Planner planner_;
  const Answerer answerer_;
  const GiveWay between_jobs_;
  const FactsWanted wanted_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable at_rest_;  // workers past the count wait here
  std::condition_variable result_ready_;
  std::set<DirJobsPtr, EarlierInWalk> queue_;  // directories with jobs no one has begun
  // Left by the walk and freed by a worker, whose time is cheaper: a
  // directory's jobs hold every path and outcome the walk took. The lock held.
  std::vector<DirJobsPtr> left_;
  std::vector<DirJobsPtr> walk_dirs_;       // the walk's: the directories it is in, outermost first
  Place walk_place_;                        // the place of what the walk took last
  std::atomic<std::size_t> done_ahead_{0};  // outcomes given and not yet taken
  std::atomic<bool> full_{false};           // kMaxAhead reached, not yet refilled
  std::atomic<bool> walk_waiting_{false};
  std::atomic<bool> stop_{false};
  // Set when descriptors ran short: the walk does the rest alone.
  bool alone_ = false;
  int busy_ = 0;  // workers holding a job (and its descriptors)
  std::condition_variable idle_;
  std::vector<std::thread> workers_;
  // How many of the workers may take work: the first so many.
  std::atomic<int> target_{0};
  std::size_t batch_ = 1;  // files a worker takes at a time, at most
  // Work done by anyone, and taken by the walk, for the worker count.
  std::atomic<std::uint64_t> finished_{0};
  std::uint64_t taken_ = 0;
  std::uint64_t takes_ = 0;
  std::uint64_t waited_ = 0;  // takes whose work was not done ahead
};

}  // namespace veltrane
