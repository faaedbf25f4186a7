#pragma once
// The mirror copies of a run with read-ahead workers, made on a thread of
// their own so that the run's thread, the one that sets the walk's pace,
// only examines and walks. The copies are made one at a time in the order
// the walk queued them; what each would have told the log and the
// observer is recorded and delivered on the run's thread, in the walk's
// order, so the log and the report are those of a run that copies as it
// goes. The walk drains the stage before any line of its own.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/file_examiner.h"
#include "engine/give_way.h"
#include "engine/mirror_copy.h"
#include "engine/port.h"
#include "engine/run_observer.h"
#include "platform/platform.h"

namespace veltrane {

// What a copy told the log and the observer, in its order, to be told
// again on the run's thread.
class CopyRecord final : public MainWindowPort, public RunObserver {
 public:
  void AppendLog(const std::string& text) override { Add(Kind::kLog, text); }
  void SetStatus(const std::string& text) override { Add(Kind::kStatus, text); }
  // A copy off the run's thread gives way through the stage, not the host.
  void PumpEvents() override {}

  void Copied(const std::string& from, const std::string& to) override {
    Add(Kind::kCopied, from, to);
  }
  void CopyRefused(const std::string& from, const std::string& to, std::uint32_t code) override {
    Add(Kind::kRefused, from, to, code);
  }
  void CopyFailed(const std::string& from, const std::string& to, std::uint32_t code) override {
    Add(Kind::kFailed, from, to, code);
  }
  void WouldCopy(const std::string& from, const std::string& to) override {
    Add(Kind::kWouldCopy, from, to);
  }
  void PassedOver(const std::string& path, const std::string& reason) override {
    Add(Kind::kPassedOver, path, reason);
  }
  void LeftoverRemoved(const std::string& path) override { Add(Kind::kLeftoverRemoved, path); }
  void LeftoverKept(const std::string& path, const std::string& reason) override {
    Add(Kind::kLeftoverKept, path, reason);
  }

  // Tells `host` and `observer` what was recorded, in its order.
  void Replay(MainWindowPort& host, RunObserver& observer) const;

 private:
  enum class Kind {
    kLog,
    kStatus,
    kCopied,
    kRefused,
    kFailed,
    kWouldCopy,
    kPassedOver,
    kLeftoverRemoved,
    kLeftoverKept
  };
  struct Event {
    Kind kind;
    std::string first;
    std::string second;
    std::uint32_t code = 0;
  };
  void Add(Kind kind, std::string first, std::string second = {}, std::uint32_t code = 0) {
    events_.push_back(Event{kind, std::move(first), std::move(second), code});
  }
  std::vector<Event> events_;
};

class CopyStage {
 public:
  // Copies queued at most, undelivered: past this the walk waits. Each may
  // hold its examined file open.
  static constexpr std::size_t kMostQueued = 64;
  // Calls waiting behind undelivered copies at most (see After).
  static constexpr std::size_t kMostWaiting = 1024;

  // One copy, owning all it reads: the walk's frames are gone by the time
  // it is made.
  struct Job {
    std::string dir;
    std::string name;
    // MirrorCopy::SweepSiblings of the walk's listing of `dir`; none where
    // the walk listed none.
    std::optional<std::vector<DirEntry>> siblings;
    Examination examined;
  };
  // Told of each copy delivered, on the run's thread, after its lines;
  // `walking` is false when the run is being stopped.
  using Delivered = std::function<void(const Job& job, MirrorCopy::Result result, bool walking)>;
  // Asked on the run's thread for a copy whose step failed for want of
  // descriptors: true when others let theirs go, so the step is worth
  // trying again (MirrorCopy::SetDescriptorsFreed).
  using Yield = std::function<bool()>;

  // Copies through `copy`, delivering to `host` and `observer`; `give_way`
  // is the run's (its host's PumpEvents), called while the run waits.
  CopyStage(MirrorCopy& copy, MainWindowPort& host, RunObserver& observer, GiveWay give_way,
            Delivered delivered, Yield yield);
  // Stops the copier (see Stop) and delivers nothing more.
  ~CopyStage();
  CopyStage(const CopyStage&) = delete;
  CopyStage& operator=(const CopyStage&) = delete;

  // Queues a copy after those queued before, first delivering what is done
  // and, while kMostQueued copies are undelivered, waiting, giving way.
  void Queue(Job job);
  // Whether nothing queued is undelivered: then a call need not wait.
  bool Idle() const { return waiting_.empty(); }
  // Calls `then` once the copies queued before it are delivered: now, when
  // the stage is idle.
  void After(std::function<void()> then);
  // Delivers, in order, what the copier has done so far; never waits.
  void Deliver();
  // Waits (giving way) for every copy queued and delivers them all.
  void Drain();
  // For a stopped run: the copy under way is given up between its chunks,
  // its temporary removed; queued copies are not begun; the copier ends.
  // What it finished before is delivered, without waiting or walking.
  void Stop() noexcept;

  // For the copier: its step failed for want of descriptors. Asks the
  // run's thread to let the descriptors it can go, waits for its answer
  // (Yield's), and throws the stop's exception when the run stops instead.
  bool YieldForCopier();

 private:
  struct Slot {
    Job job;
    MirrorCopy::Result result = MirrorCopy::Result::kDone;
    CopyRecord record;
    std::exception_ptr error;
    bool cancelled = false;
    std::atomic<bool> done{false};
  };
  // One thing to deliver in the walk's order: a copy, or a call.
  struct Waiting {
    std::shared_ptr<Slot> slot;
    std::function<void()> then;
  };

  void Copier();
  // Delivers what is done, in order; `walking`: as the walk goes (else
  // for a stop).
  void DeliverDone(bool walking);
  // Waits for the copier until `ready` holds, giving way every few
  // milliseconds.
  void Await(const std::function<bool()>& ready);
  // Answers the copier's request for descriptors, when it made one.
  void AnswerYield();

  MirrorCopy& copy_;
  MainWindowPort& host_;
  RunObserver& observer_;
  const GiveWay give_way_;
  const Delivered delivered_;
  const Yield yield_;

  // The run's thread's own: what waits for delivery, in the walk's order.
  std::deque<Waiting> waiting_;
  std::size_t copies_waiting_ = 0;

  std::mutex mutex_;
  std::condition_variable work_;  // the copier waits here for copies
  std::condition_variable done_;  // the run's thread waits here for the copier
  std::deque<std::shared_ptr<Slot>> queue_;
  std::atomic<bool> stop_{false};
  bool yield_asked_ = false;
  std::optional<bool> yield_answer_;
  std::thread copier_;
};

}  // namespace veltrane
