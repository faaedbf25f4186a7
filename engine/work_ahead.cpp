#include "engine/work_ahead.h"

#include <algorithm>
#include <chrono>

namespace veltrane {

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
constexpr int kFirstWorkers = 4;
constexpr std::uint64_t kTakesBetweenLooks = 4;

inline void Relax() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// The lock is held for a few map and queue steps at a time: a thread that
// finds it taken does better to try again for about that long than to
// sleep, which costs a system call and a switch on each side.
constexpr int kLockTries = 50;
std::unique_lock<std::mutex> Lock(std::mutex& mutex) {
  std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
  for (int i = 0; i < kLockTries && !lock.owns_lock(); ++i) {
    for (int j = 0; j < 4; ++j) Relax();
    lock.try_lock();
  }
  if (!lock.owns_lock()) lock.lock();
  return lock;
}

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
    // A few to begin with: one is slow wherever the storage makes a
    // worker wait, and many crowd the walk where it does not. Never more
    // than the processors the process may use, which may be far fewer
    // than the machine has: more workers there only take turns.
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

void WorkAhead::Queue(const Place& place, std::vector<Job>& jobs, const GiveWay& give_way) {
  // A few hundred at a time, giving way between them: a directory may hold
  // a hundred thousand files. The first are worked on meanwhile.
  std::vector<std::shared_ptr<Slot>> slots;
  for (std::size_t first = 0; first < jobs.size(); first += kEntriesBetweenGiveWays) {
    if (first > 0 && give_way) give_way();
    const std::size_t end = std::min(jobs.size(), first + kEntriesBetweenGiveWays);
    // Made before the lock is taken: the walk and the workers wait for it.
    slots.clear();
    slots.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
      auto slot = std::make_shared<Slot>();
      slot->job = std::move(jobs[i]);
      slot->place.reserve(place.size() + 1);
      slot->place = place;
      slot->place.push_back(static_cast<std::uint32_t>(i));
      slots.push_back(std::move(slot));
    }
    {
      auto lock = Lock(mutex_);
      for (std::shared_ptr<Slot>& slot : slots) {
        if (SlotsOf(slot->job.listing).emplace(std::string_view(slot->job.path), slot).second) {
          queue_.insert(std::move(slot));
        }
      }
    }
    work_ready_.notify_all();
  }
}

std::shared_ptr<WorkAhead::Slot> WorkAhead::Claim(bool listing, const std::string& path) {
  auto lock = Lock(mutex_);
  Slots& slots = SlotsOf(listing);
  auto it = slots.find(std::string_view(path));
  if (it == slots.end()) return nullptr;
  std::shared_ptr<Slot> slot = std::move(it->second);
  slots.erase(it);
  return slot;
}

Listing WorkAhead::TakeListing(const std::string& dir, FileExaminer& here,
                               const GiveWay& give_way) {
  std::shared_ptr<Slot> slot = Claim(true, dir);
  int state = kQueued;
  if (!slot || slot->state.compare_exchange_strong(state, kTaken)) {
    // Not begun by any worker: listed here, and what it holds is queued,
    // right after where the walk is (a directory no one planned, such as a
    // link, takes the place of what the walk took last).
    if (slot) walk_place_ = slot->place;
    Listing listing = ListWhole(platform_, dir, wanted_, give_way);
    if (!listing.opened && platform_.IsOutOfDescriptors(listing.code) && YieldDescriptors()) {
      listing = ListWhole(platform_, dir, wanted_, give_way);
    }
    std::vector<Job> jobs;
    planner_(dir, listing, jobs);
    Queue(walk_place_, jobs, give_way);
    DidHere(ListingWork(listing));
    return listing;
  }
  walk_place_ = slot->place;
  const bool ready = Await(*slot, here, give_way);
  Settle();
  if (!slot->listing.opened && RetryAlone(slot->listing.code)) {
    // Its listing was never read, so nothing below it was queued.
    slot->listing = ListWhole(platform_, dir, wanted_, give_way);
    std::vector<Job> jobs;
    planner_(dir, slot->listing, jobs);
    Queue(walk_place_, jobs, give_way);
  }
  Took(slot->work, !ready);
  return std::move(slot->listing);
}

Examination WorkAhead::TakeFile(const Job& job, FileExaminer& here, const GiveWay& give_way) {
  std::shared_ptr<Slot> slot = Claim(false, job.path);
  if (slot) walk_place_ = slot->place;
  int state = kQueued;
  // Not begun by any worker: quicker done here than waited for.
  if (!slot || slot->state.compare_exchange_strong(state, kTaken)) {
    Examination result = answerer_(job, here, nullptr, give_way);
    if (result.outcome == Examination::Outcome::kOpenFailed &&
        platform_.IsOutOfDescriptors(result.code) && YieldDescriptors()) {
      result = answerer_(job, here, nullptr, give_way);
    }
    DidHere(FileWork(job, result));
    return result;
  }
  const bool ready = Await(*slot, here, give_way);
  Settle();
  Took(slot->work, !ready);
  // Opened while others held descriptors: not the file's own outcome.
  if (slot->result.outcome == Examination::Outcome::kOpenFailed && RetryAlone(slot->result.code)) {
    return answerer_(job, here, nullptr, give_way);
  }
  return slot->result;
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
    std::shared_ptr<Slot> next = NextQueued();
    if (!next) break;
    Complete(*next, here, give_way);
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

void WorkAhead::Forget(const std::string& dir) {
  auto lock = Lock(mutex_);
  for (Slots* slots : {&listings_, &files_}) {
    for (auto it = slots->begin(); it != slots->end();) {
      const std::string& path = it->second->job.path;
      if (path.compare(0, dir.size(), dir) != 0) {
        ++it;
        continue;
      }
      int state = kQueued;
      if (!it->second->state.compare_exchange_strong(state, kTaken)) {
        // Begun: its outcome is held ahead until the walk would have taken it.
        if (state == kDone) {
          it->second->state.store(kTaken);
          done_ahead_.fetch_sub(1);
        } else {
          ++it;
          continue;
        }
      }
      it = slots->erase(it);
    }
  }
  RefilledLocked();
  work_ready_.notify_all();
}

std::shared_ptr<WorkAhead::Slot> WorkAhead::NextQueued() {
  auto lock = Lock(mutex_);
  return NextQueuedLocked();
}

void WorkAhead::NextBatch(std::vector<std::shared_ptr<Slot>>& batch) {
  batch.clear();
  auto lock = Lock(mutex_);
  if (alone_) return;
  std::shared_ptr<Slot> slot = NextQueuedLocked();
  if (!slot) return;
  ++busy_;
  const bool files = !slot->job.listing && target_.load() >= kBatchFrom;
  batch.push_back(std::move(slot));
  while (files && batch.size() < batch_ && !queue_.empty() && !(*queue_.begin())->job.listing) {
    slot = NextQueuedLocked();
    if (!slot) break;
    batch.push_back(std::move(slot));
  }
}

std::shared_ptr<WorkAhead::Slot> WorkAhead::NextQueuedLocked() {
  while (!queue_.empty()) {
    if (done_ahead_ >= kMaxAhead) {
      full_ = true;
      break;
    }
    std::shared_ptr<Slot> slot = *queue_.begin();
    queue_.erase(queue_.begin());
    int state = kQueued;
    if (slot->state.compare_exchange_strong(state, kRunning)) return slot;
  }
  return nullptr;
}

void WorkAhead::Complete(Slot& slot, FileExaminer& examiner, const GiveWay& give_way) {
  if (slot.job.listing) {
    slot.listing = ListWhole(platform_, slot.job.path, wanted_, give_way);
    std::vector<Job> jobs;
    planner_(slot.job.path, slot.listing, jobs);
    Queue(slot.place, jobs, give_way);
  } else {
    slot.result = answerer_(slot.job, examiner, &stop_, give_way);
  }
  slot.work = slot.job.listing ? ListingWork(slot.listing) : FileWork(slot.job, slot.result);
  finished_ += slot.work;
  ++done_ahead_;
  int state = kRunning;
  if (!slot.state.compare_exchange_strong(state, kDone)) {
    // Forgotten meanwhile: nobody will take it.
    --done_ahead_;
  }
  if (walk_waiting_.load()) {
    // Through the lock, so the walk is either not yet looking or asleep.
    { auto lock = Lock(mutex_); }
    result_ready_.notify_all();
  }
}

void WorkAhead::Work(int index) {
  FileExaminer examiner(platform_);
  std::vector<std::shared_ptr<Slot>> batch;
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
      for (const auto& slot : batch) examiner.Prepare(slot->job.path);
    }
    for (const auto& slot : batch) {
      // Stopping: the walk has gone, and takes nothing more.
      if (stop_) break;
      Complete(*slot, examiner);
    }
    examiner.Unprepare();
    {
      auto lock = Lock(mutex_);
      --busy_;
    }
    idle_.notify_all();
  }
}

}  // namespace veltrane
