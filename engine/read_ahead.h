#pragma once
// Files of interest opened and searched by worker threads ahead of the
// walk. The walk hands over each directory's files of interest as soon as
// it has listed them, and takes each answer when it reaches that file; so
// every effect (log line, status, copy, error ending the run) stays on the
// run's thread in the walk's order, and only the reading moves. Memory is
// bounded: a worker holds one chunk of one file, and an answer is a few
// bytes.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/file_examiner.h"
#include "platform/platform.h"

namespace veltrane {

class ReadAhead {
 public:
  // Workers stop taking files this far ahead of the walk until it catches
  // up, so a run stopped by an error has not opened the whole tree.
  static constexpr std::size_t kMaxAhead = 512;

  ReadAhead(Platform& platform, std::string tag, int threads);
  // Stops the workers (a file being searched is given up between chunks)
  // and waits for them.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Queues a file of interest, in the walk's order within its directory.
  void Submit(const std::string& path);
  // The answer for `path`: a worker's, or worked out here with `here` when
  // no worker has begun the file. Gives way while it waits for a worker
  // and between the chunks of what it examines itself.
  Examination Take(const std::string& path, FileExaminer& here, const GiveWay& give_way = {});

 private:
  enum State { kQueued, kRunning, kDone, kTaken };
  struct Slot {
    std::string path;
    std::atomic<int> state{kQueued};
    Examination result;  // written before state becomes kDone
  };

  void Work();
  // Claims the first file no one has begun; null when there is none (or
  // the answers ahead fill the budget).
  std::shared_ptr<Slot> NextQueued();
  // Examines a claimed file and publishes its answer.
  void Complete(Slot& slot, FileExaminer& examiner, const GiveWay& give_way = {});

  Platform& platform_;
  const std::string tag_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable result_ready_;
  std::deque<std::shared_ptr<Slot>> queue_;
  std::unordered_map<std::string, std::shared_ptr<Slot>> slots_;
  std::atomic<std::size_t> done_ahead_{0};  // answers given and not yet taken
  std::atomic<bool> walk_waiting_{false};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> workers_;
};

}  // namespace veltrane
