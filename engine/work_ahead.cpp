#include "engine/work_ahead.h"

#include <algorithm>
#include <chrono>

#include "engine/work_ahead_lock.h"

namespace veltrane {

using work_ahead::Lock;
using work_ahead::Relax;

namespace {

// About as long as one small file takes to open, read and close: long
// enough that the walk rarely has to sleep for a worker, whose wake-up
// costs more than the file.
constexpr int kSpins = 20000;
// How long the walk sleeps for a worker between two times it gives way.
constexpr std::chrono::milliseconds kGiveWayInterval{10};
// What the worker count is told a job is worth: one unit for the job, and
// one for each so many entries listed or bytes read.
constexpr std::uint64_t kEntriesPerUnit = 4;
constexpr std::uint64_t kBytesPerUnit = std::uint64_t{1} << 16;
constexpr std::uint64_t kMostUnitsOfAFile = 64;
constexpr int kFirstWorkers = 8;
constexpr std::uint64_t kTakesBetweenLooks = 4;

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Listing ListWhole(Platform& platform, const std::string& dir, const FactsWanted& wanted,
                  const GiveWay& give_way) {
  Listing listing;
  auto opened = platform.List(dir);
  if (!opened) {
    listing.code = platform.LastError();
    return listing;
  }
  listing.opened = true;
  if (FileId id; opened->Identity(id)) listing.id = id;
  DirEntry entry;
  while (opened->Next(entry)) {
    listing.entries.push_back(std::move(entry));
    if (give_way && listing.entries.size() % kEntriesBetweenGiveWays == 0) give_way();
  }
  listing.code = opened->Error();
  if (wanted) {
    std::size_t asked = 0;
    for (DirEntry& file : listing.entries) {
      if (file.kind == EntryKind::kFile && !file.facts.known && wanted(dir, file)) {
        opened->EntryFacts(file.name, file.facts);
        if (give_way && ++asked % kEntriesBetweenGiveWays == 0) give_way();
      }
    }
  }
  return listing;
}

WorkAhead::WorkAhead(Platform& platform, int threads, Planner planner, Answerer answerer,
                     GiveWay between_jobs, FactsWanted wanted)
    : platform_(platform),
      planner_(std::move(planner)),
      answerer_(std::move(answerer)),
      between_jobs_(std::move(between_jobs)),
      wanted_(std::move(wanted)) {
  int most = WorkerCount::kMost;
  if (threads < 0) {
    // Several to begin with: one is slow wherever the storage makes a
    // worker wait, and with the walk's own work per file small, a few
    // cannot keep ahead of it even on a warm cache; the count then finds
    // how many pay. Never more than the processors the process may use,
    // which may be far fewer than the machine has: more workers there
    // only take turns.
    int cores = platform_.Processors();
    if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
    cores = std::clamp(cores, 1, WorkerCount::kMost);
    most = cores;
    count_ = std::make_unique<WorkerCount>(std::min(cores, kFirstWorkers), 0, most);
  }
  const int start = count_ ? count_->Count() : threads;
  // Every worker may hold a whole batch at once.
  const auto most_workers = static_cast<std::size_t>(std::max(start, most));
  batch_ = std::clamp<std::size_t>(platform_.FilesToHoldAhead() / most_workers, 1, kBatch);
  SetTarget(start);
  if (count_) count_->Observe(Seconds(), {});
}

void WorkAhead::SetTarget(int count) {
  {
    auto lock = Lock(mutex_);
    target_ = count;
  }
  while (static_cast<int>(workers_.size()) < count) {
    const int index = static_cast<int>(workers_.size());
    workers_.emplace_back([this, index] { Work(index); });
  }
  at_rest_.notify_all();
  work_ready_.notify_all();
}

std::uint64_t WorkAhead::ListingWork(const Listing& listing) {
  return 1 + listing.entries.size() / kEntriesPerUnit;
}

std::uint64_t WorkAhead::FileWork(const Job& job, const Examination& result) {
  const FileFacts& facts = result.facts.known ? result.facts : job.facts;
  if (!facts.known) return 1;
  return 1 + std::min<std::uint64_t>(facts.size / kBytesPerUnit, kMostUnitsOfAFile);
}

void WorkAhead::DidHere(std::uint64_t work) {
  finished_ += work;
  Took(work, true);
}

void WorkAhead::Took(std::uint64_t work, bool waited) {
  taken_ += work;
  ++takes_;
  if (waited) ++waited_;
  // Every few takes: asking the time costs a system call on some systems.
  if (!count_ || takes_ % kTakesBetweenLooks != 0) return;
  const WorkerCount::Progress done{static_cast<double>(finished_.load()),
                                   static_cast<double>(taken_), static_cast<double>(takes_),
                                   static_cast<double>(waited_)};
  const int count = count_->Observe(Seconds(), done);
  if (count != target_.load()) SetTarget(count);
}

WorkAhead::~WorkAhead() {
  {
    auto lock = Lock(mutex_);
    stop_ = true;
  }
  at_rest_.notify_all();
  work_ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

Listing WorkAhead::ListHere(const std::string& dir, const GiveWay& give_way) {
  Listing listing = ListWhole(platform_, dir, wanted_, give_way);
  if (!listing.opened && platform_.IsOutOfDescriptors(listing.code) && YieldDescriptors()) {
    listing = ListWhole(platform_, dir, wanted_, give_way);
  }
  std::vector<Job> jobs;
  planner_(dir, listing, jobs);
  if (DirJobsPtr below = MakeJobs(walk_place_, dir, jobs, give_way)) {
    {
      auto lock = Lock(mutex_);
      QueueLocked(below);
    }
    work_ready_.notify_all();
    walk_dirs_.push_back(std::move(below));
  }
  return listing;
}

Listing WorkAhead::TakeListing(const std::string& dir, FileExaminer& here,
                               const GiveWay& give_way) {
  const Claimed claimed = Find(true, dir);
  // A directory no one planned, such as a link, takes the place of what
  // the walk took last.
  if (claimed.dir) WalkAt(claimed);
  Slot* slot = claimed.dir ? &claimed.slot() : nullptr;
  int state = kQueued;
  if (!slot || slot->state.compare_exchange_strong(state, kTaken)) {
    // Not begun by any worker: listed here, and what it holds is queued,
    // right after where the walk is.
    Listing listing = ListHere(dir, give_way);
    DidHere(ListingWork(listing));
    return listing;
  }
  const bool ready = Await(*slot, here, give_way);
  slot->state.store(kTaken);
  Settle();
  if (!slot->listing.opened && RetryAlone(slot->listing.code)) {
    // Its listing was never read, so nothing below it was queued.
    Listing listing = ListHere(dir, give_way);
    Took(slot->work, !ready);
    return listing;
  }
  if (slot->below) walk_dirs_.push_back(std::move(slot->below));
  Took(slot->work, !ready);
  return std::move(slot->listing);
}

Examination WorkAhead::TakeFile(const std::string& path, const FileFacts& listed,
                                FileExaminer& here, const GiveWay& give_way) {
  const Claimed claimed = Find(false, path);
  if (claimed.dir) WalkAt(claimed);
  Slot* slot = claimed.dir ? &claimed.slot() : nullptr;
  int state = kQueued;
  // Not begun by any worker: quicker done here than waited for.
  if (!slot || slot->state.compare_exchange_strong(state, kTaken)) {
    const Job job{path, false, listed};
    Examination result = answerer_(job, here, nullptr, give_way);
    if (result.outcome == Examination::Outcome::kOpenFailed &&
        platform_.IsOutOfDescriptors(result.code) && YieldDescriptors()) {
      result = answerer_(job, here, nullptr, give_way);
    }
    DidHere(FileWork(job, result));
    return result;
  }
  const bool ready = Await(*slot, here, give_way);
  slot->state.store(kTaken);
  Settle();
  Took(slot->work, !ready);
  // Opened while others held descriptors: not the file's own outcome.
  if (slot->result.outcome == Examination::Outcome::kOpenFailed && RetryAlone(slot->result.code)) {
    return answerer_(slot->job, here, nullptr, give_way);
  }
  return std::move(slot->result);
}

bool WorkAhead::RetryAlone(std::uint32_t code) {
  if (!platform_.IsOutOfDescriptors(code)) return false;
  YieldDescriptors();
  return true;
}

bool WorkAhead::YieldDescriptors() {
  auto lock = Lock(mutex_);
  if (alone_ || workers_.empty()) return false;
  alone_ = true;
  idle_.wait(lock, [&] { return busy_ == 0; });
  return true;
}

bool WorkAhead::Await(Slot& slot, FileExaminer& here, const GiveWay& give_way) {
  const bool ready = slot.state.load() == kDone;
  // A worker has it: rather than wait, do the next queued job, so that the
  // cores stay busy.
  while (slot.state.load() != kDone) {
    Claimed next;
    {
      auto lock = Lock(mutex_);
      next = NextQueuedLocked();
    }
    if (!next.dir) break;
    Complete(next, here, give_way);
    // While a worker holds a large file, the walk may do hundreds of small
    // ones: together they take as long as the large one.
    if (between_jobs_) between_jobs_();
  }
  for (int i = 0; i < kSpins && slot.state.load() != kDone; ++i) Relax();
  if (slot.state.load() != kDone) {
    auto lock = Lock(mutex_);
    walk_waiting_ = true;
    // A worker may hold a large file for seconds.
    while (!result_ready_.wait_for(lock, kGiveWayInterval,
                                   [&] { return slot.state.load() == kDone; })) {
      if (give_way) {
        lock.unlock();
        give_way();
        lock.lock();
      }
    }
    walk_waiting_ = false;
  }
  return ready;
}

void WorkAhead::Settle() {
  const std::size_t held = done_ahead_.fetch_sub(1) - 1;
  if (full_.load() && held <= kMaxAhead - kRefill) {
    // The workers wait for room ahead: through the lock, so each is either
    // not yet looking or asleep and woken.
    {
      auto lock = Lock(mutex_);
      RefilledLocked();
    }
    work_ready_.notify_all();
  }
}

void WorkAhead::RefilledLocked() {
  if (done_ahead_ <= kMaxAhead - kRefill) full_ = false;
}

void WorkAhead::Complete(const Claimed& claimed, FileExaminer& examiner, const GiveWay& give_way) {
  Slot& slot = claimed.slot();
  if (slot.job.listing) {
    slot.listing = ListWhole(platform_, slot.job.path, wanted_, give_way);
    std::vector<Job> jobs;
    planner_(slot.job.path, slot.listing, jobs);
    Place place = claimed.dir->place;
    place.push_back(claimed.index);
    slot.below = MakeJobs(place, slot.job.path, jobs, give_way);
  } else {
    slot.result = answerer_(slot.job, examiner, &stop_, give_way);
  }
  slot.work = slot.job.listing ? ListingWork(slot.listing) : FileWork(slot.job, slot.result);
  finished_ += slot.work;
  ++done_ahead_;
  int state = kRunning;
  if (slot.job.listing) {
    // Through the lock: what it queues must not outlive its being given
    // up. Once done, the slot is the walk's: only the copy is queued.
    const DirJobsPtr below = slot.below;
    auto lock = Lock(mutex_);
    if (slot.state.compare_exchange_strong(state, kDone)) {
      QueueLocked(below);
    } else {
      --done_ahead_;
      slot.below.reset();
    }
  } else if (!slot.state.compare_exchange_strong(state, kDone)) {
    // Given up meanwhile: nobody will take it.
    --done_ahead_;
  }
  if (slot.job.listing) work_ready_.notify_all();
  if (walk_waiting_.load()) {
    // Through the lock, so the walk is either not yet looking or asleep.
    { auto lock = Lock(mutex_); }
    result_ready_.notify_all();
  }
}

void WorkAhead::Work(int index) {
  FileExaminer examiner(platform_);
  std::vector<Claimed> batch;
  for (;;) {
    {
      auto lock = Lock(mutex_);
      for (;;) {
        if (stop_) return;
        if (index >= target_.load()) {
          // Resting apart: a wake-up meant for a worker that may take work
          // must not be spent on one that may not.
          at_rest_.wait(lock);
          continue;
        }
        if (!alone_ && !full_ && !queue_.empty() && done_ahead_ < kMaxAhead) break;
        work_ready_.wait(lock);
        // Told to rest since it began to wait: the wake-up was for another.
        if (index >= target_.load()) work_ready_.notify_one();
      }
    }
    NextBatch(batch);
    if (batch.empty()) continue;
    if (batch.size() > 1) {
      for (const Claimed& claimed : batch) examiner.Prepare(claimed.slot().job.path);
    }
    for (const Claimed& claimed : batch) {
      // Stopping: the walk has gone, and takes nothing more.
      if (stop_) break;
      Complete(claimed, examiner);
    }
    examiner.Unprepare();
    // Its directories are let go before the walk may wait for none held.
    batch.clear();
    std::vector<DirJobsPtr> freeing;
    {
      auto lock = Lock(mutex_);
      --busy_;
      freeing.swap(left_);
    }
    idle_.notify_all();
  }
}

}  // namespace veltrane
