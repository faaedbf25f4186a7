#include "engine/read_ahead.h"

namespace veltrane {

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

Examination ReadAhead::Take(const std::string& path, FileExaminer& here) {
  std::shared_ptr<Slot> slot;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = slots_.find(path);
    if (it != slots_.end()) {
      slot = it->second;
      slots_.erase(it);
      const bool was_queued = slot->state == Slot::State::kQueued;
      if (!was_queued) {
        result_ready_.wait(lock, [&] { return slot->state == Slot::State::kDone; });
        --done_ahead_;
      }
      slot->state = Slot::State::kTaken;
      if (!was_queued) {
        lock.unlock();
        work_ready_.notify_one();  // a worker may wait for room ahead
        return slot->result;
      }
    }
  }
  // Not begun by any worker: quicker done here than waited for.
  return here.Examine(path, tag_);
}

void ReadAhead::Work() {
  FileExaminer examiner(platform_);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [&] { return stop_ || (!queue_.empty() && done_ahead_ < kMaxAhead); });
    if (stop_) return;
    std::shared_ptr<Slot> slot = std::move(queue_.front());
    queue_.pop_front();
    if (slot->state != Slot::State::kQueued) continue;  // taken by the walk meanwhile
    slot->state = Slot::State::kRunning;
    lock.unlock();
    Examination result = examiner.Examine(slot->path, tag_, &stop_);
    lock.lock();
    slot->result = result;
    slot->state = Slot::State::kDone;
    ++done_ahead_;
    result_ready_.notify_all();
  }
}

}  // namespace veltrane
