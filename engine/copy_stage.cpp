#include "engine/copy_stage.h"

#include <chrono>
#include <utility>

namespace veltrane {

namespace {

// How long the run's thread waits for the copier between two times it
// gives way: the window answers well within a quarter second.
constexpr std::chrono::milliseconds kGiveWayInterval{5};

// Thrown through a copy under way on the copier's thread when the run
// stops: the platform's copy removes its temporary as it passes.
struct CopyStopped {};

}  // namespace

void CopyRecord::Replay(MainWindowPort& host, RunObserver& observer) const {
  for (const Event& event : events_) {
    switch (event.kind) {
      case Kind::kLog:
        host.AppendLog(event.first);
        break;
      case Kind::kStatus:
        host.SetStatus(event.first);
        break;
      case Kind::kCopied:
        observer.Copied(event.first, event.second);
        break;
      case Kind::kRefused:
        observer.CopyRefused(event.first, event.second, event.code);
        break;
      case Kind::kFailed:
        observer.CopyFailed(event.first, event.second, event.code);
        break;
      case Kind::kWouldCopy:
        observer.WouldCopy(event.first, event.second);
        break;
      case Kind::kPassedOver:
        observer.PassedOver(event.first, event.second);
        break;
      case Kind::kLeftoverRemoved:
        observer.LeftoverRemoved(event.first);
        break;
      case Kind::kLeftoverKept:
        observer.LeftoverKept(event.first, event.second);
        break;
    }
  }
}

CopyStage::CopyStage(MirrorCopy& copy, MainWindowPort& host, RunObserver& observer,
                     GiveWay give_way, Delivered delivered, Yield yield)
    : copy_(copy),
      host_(host),
      observer_(observer),
      give_way_(std::move(give_way)),
      delivered_(std::move(delivered)),
      yield_(std::move(yield)) {}

CopyStage::~CopyStage() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    queue_.clear();
  }
  work_.notify_all();
  done_.notify_all();
  if (copier_.joinable()) copier_.join();
}

void CopyStage::Queue(Job job) {
  DeliverDone(true);
  if (copies_waiting_ >= kMostQueued || waiting_.size() >= kMostWaiting) {
    Await([this] { return copies_waiting_ < kMostQueued && waiting_.size() < kMostWaiting; });
  }
  auto slot = std::make_shared<Slot>();
  slot->job = std::move(job);
  waiting_.push_back(Waiting{slot, {}});
  ++copies_waiting_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(slot));
  }
  // Started with the first copy: most runs with few tagged files make it
  // late, some never.
  if (!copier_.joinable()) copier_ = std::thread([this] { Copier(); });
  work_.notify_one();
}

void CopyStage::After(std::function<void()> then) {
  if (waiting_.empty()) {
    then();
    return;
  }
  if (waiting_.size() >= kMostWaiting) {
    Await([this] { return waiting_.size() < kMostWaiting; });
    if (waiting_.empty()) {
      then();
      return;
    }
  }
  waiting_.push_back(Waiting{nullptr, std::move(then)});
}

void CopyStage::Deliver() {
  if (!waiting_.empty()) DeliverDone(true);
}

void CopyStage::Drain() {
  Await([this] { return waiting_.empty(); });
}

void CopyStage::Await(const std::function<bool()>& ready) {
  for (;;) {
    DeliverDone(true);
    if (ready()) return;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const Slot* first = waiting_.empty() ? nullptr : waiting_.front().slot.get();
      done_.wait_for(lock, kGiveWayInterval,
                     [&] { return yield_asked_ || (first != nullptr && first->done.load()); });
    }
    AnswerYield();
    DeliverDone(true);
    if (ready()) return;
    if (give_way_) give_way_();
  }
}

void CopyStage::DeliverDone(bool walking) {
  if (walking) AnswerYield();
  while (!waiting_.empty()) {
    Waiting& front = waiting_.front();
    if (!front.slot) {
      std::function<void()> then = std::move(front.then);
      waiting_.pop_front();
      then();
      continue;
    }
    if (!front.slot->done.load()) return;
    const std::shared_ptr<Slot> slot = std::move(front.slot);
    waiting_.pop_front();
    --copies_waiting_;
    if (slot->cancelled) {
      // Given up or never begun: the run stopped here, and what follows
      // in the walk's order came after its stop.
      waiting_.clear();
      copies_waiting_ = 0;
      return;
    }
    if (slot->error) {
      if (walking) std::rethrow_exception(slot->error);
      continue;
    }
    slot->record.Replay(host_, observer_);
    if (delivered_) delivered_(slot->job, slot->result, walking);
  }
}

void CopyStage::Stop() noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    // Not begun: never made. Marked so that the delivery passes them by.
    for (const std::shared_ptr<Slot>& slot : queue_) {
      slot->cancelled = true;
      slot->done = true;
    }
    queue_.clear();
  }
  work_.notify_all();
  done_.notify_all();
  if (copier_.joinable()) copier_.join();
  try {
    DeliverDone(false);
  } catch (...) {
    // Stopping already: what could not be told is lost with the run.
  }
  waiting_.clear();
  copies_waiting_ = 0;
}

bool CopyStage::YieldForCopier() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stop_) throw CopyStopped{};
  yield_asked_ = true;
  yield_answer_.reset();
  done_.notify_all();
  work_.wait(lock, [&] { return stop_.load() || yield_answer_.has_value(); });
  if (stop_) throw CopyStopped{};
  const bool freed = *yield_answer_;
  yield_answer_.reset();
  return freed;
}

void CopyStage::AnswerYield() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!yield_asked_) return;
    yield_asked_ = false;
    // The files held for copies not yet begun go too: each copy then opens
    // its file again, which must still be the file examined.
    for (const std::shared_ptr<Slot>& slot : queue_) slot->job.examined.file.reset();
  }
  const bool freed = yield_ && yield_();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    yield_answer_ = freed;
  }
  work_.notify_all();
}

void CopyStage::Copier() {
  const GiveWay stopped = [this] {
    if (stop_.load()) throw CopyStopped{};
  };
  for (;;) {
    std::shared_ptr<Slot> slot;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [&] { return stop_.load() || !queue_.empty(); });
      if (stop_) return;
      slot = std::move(queue_.front());
      queue_.pop_front();
    }
    Job& job = slot->job;
    try {
      slot->result = copy_.CopyAside(job.dir, job.name, job.siblings ? &*job.siblings : nullptr,
                                     job.examined, slot->record, slot->record, stopped);
    } catch (const CopyStopped&) {
      slot->cancelled = true;
    } catch (...) {
      slot->error = std::current_exception();
    }
    // Its descriptor goes with the copy, not with the delivery.
    job.examined.file.reset();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot->done = true;
    }
    done_.notify_all();
    if (slot->cancelled) return;
  }
}

}  // namespace veltrane
