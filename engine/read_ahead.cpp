#include "engine/read_ahead.h"

#include <chrono>

namespace veltrane {

namespace {

// About as long as one small file takes to open, read and close: long
// enough that the walk rarely has to sleep for a worker, whose wake-up
// costs more than the file.
constexpr int kSpins = 20000;
// How long the walk sleeps for a worker between two times it gives way.
constexpr std::chrono::milliseconds kGiveWayInterval{10};

inline void Relax() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

ReadAhead::ReadAhead(Platform& platform, std::string tag, int threads)
    : platform_(platform), tag_(std::move(tag)) {
  for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void ReadAhead::Submit(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto slot = std::make_shared<Slot>();
    slot->path = path;
    if (!slots_.emplace(path, slot).second) return;
    queue_.push_back(std::move(slot));
  }
  work_ready_.notify_one();
}

Examination ReadAhead::Take(const std::string& path, FileExaminer& here, const GiveWay& give_way) {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = slots_.find(path);
    if (it != slots_.end()) {
      slot = std::move(it->second);
      slots_.erase(it);
    }
  }
  if (!slot) return here.Examine(path, tag_, nullptr, give_way);
  int state = kQueued;
  // Not begun by any worker: quicker done here than waited for.
  if (slot->state.compare_exchange_strong(state, kTaken)) {
    return here.Examine(path, tag_, nullptr, give_way);
  }
  // A worker has it: rather than wait, examine the next queued file, so
  // that both cores stay busy.
  while (slot->state.load() != kDone) {
    std::shared_ptr<Slot> next = NextQueued();
    if (!next) break;
    Complete(*next, here, give_way);
  }
  for (int i = 0; i < kSpins && slot->state.load() != kDone; ++i) Relax();
  if (slot->state.load() != kDone) {
    std::unique_lock<std::mutex> lock(mutex_);
    walk_waiting_ = true;
    // A worker may hold a large file for seconds.
    while (!result_ready_.wait_for(lock, kGiveWayInterval,
                                   [&] { return slot->state.load() == kDone; })) {
      if (give_way) {
        lock.unlock();
        give_way();
        lock.lock();
      }
    }
    walk_waiting_ = false;
  }
  if (done_ahead_.fetch_sub(1) >= kMaxAhead) {
    // A worker may be waiting for room ahead: through the lock, so it is
    // either not yet looking or asleep and woken.
    { std::lock_guard<std::mutex> lock(mutex_); }
    work_ready_.notify_one();
  }
  return slot->result;
}

std::shared_ptr<ReadAhead::Slot> ReadAhead::NextQueued() {
  std::lock_guard<std::mutex> lock(mutex_);
  while (!queue_.empty() && done_ahead_ < kMaxAhead) {
    std::shared_ptr<Slot> slot = std::move(queue_.front());
    queue_.pop_front();
    int state = kQueued;
    if (slot->state.compare_exchange_strong(state, kRunning)) return slot;
  }
  return nullptr;
}

void ReadAhead::Complete(Slot& slot, FileExaminer& examiner, const GiveWay& give_way) {
  slot.result = examiner.Examine(slot.path, tag_, &stop_, give_way);
  ++done_ahead_;
  slot.state.store(kDone);
  if (walk_waiting_.load()) {
    // Through the lock, so the walk is either not yet looking or asleep.
    { std::lock_guard<std::mutex> lock(mutex_); }
    result_ready_.notify_all();
  }
}

void ReadAhead::Work() {
  FileExaminer examiner(platform_);
  for (;;) {
    std::shared_ptr<Slot> slot;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_ready_.wait(lock, [&] { return stop_ || (!queue_.empty() && done_ahead_ < kMaxAhead); });
      if (stop_) return;
    }
    if (auto next = NextQueued()) Complete(*next, examiner);
  }
}

}  // namespace veltrane
