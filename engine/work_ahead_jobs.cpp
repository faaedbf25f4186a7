// The jobs held ahead of the walk: each directory's in an array in the
// walk's order, the directories whose next job no one has begun in the
// order of that job, and what the walk gives up when it leaves a
// directory or will not enter one.

#include <algorithm>

#include "engine/work_ahead.h"
#include "engine/work_ahead_lock.h"

namespace veltrane {

using work_ahead::Lock;

namespace {

constexpr std::size_t kMostLeft = 256;

}  // namespace

bool WorkAhead::EarlierInWalk::operator()(const DirJobsPtr& a, const DirJobsPtr& b) const {
  // Each key is its directory's place followed by its next slot's index.
  const std::size_t common = std::min(a->place.size(), b->place.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (a->place[i] != b->place[i]) return a->place[i] < b->place[i];
  }
  const std::uint32_t a_at = a->place.size() > common ? a->place[common] : a->next;
  const std::uint32_t b_at = b->place.size() > common ? b->place[common] : b->next;
  if (a_at != b_at) return a_at < b_at;
  // One key begins the other: the shorter comes first.
  if (a->place.size() != b->place.size()) return a->place.size() < b->place.size();
  // Directories listed where nothing was planned may share a place.
  return a.get() < b.get();
}

WorkAhead::DirJobsPtr WorkAhead::MakeJobs(const Place& place, const std::string& dir,
                                          std::vector<Job>& jobs, const GiveWay& give_way) {
  if (jobs.empty()) return nullptr;
  // Made before the lock is taken: the walk and the workers wait for it.
  auto made = std::make_shared<DirJobs>();
  made->place = place;
  made->dir = dir;
  made->size = static_cast<std::uint32_t>(jobs.size());
  made->slots.reset(new Slot[jobs.size()]);
  // A directory may hold a hundred thousand files: giving way meanwhile.
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (i > 0 && i % kEntriesBetweenGiveWays == 0 && give_way) give_way();
    made->slots[i].job = std::move(jobs[i]);
  }
  return made;
}

void WorkAhead::QueueLocked(const DirJobsPtr& jobs) {
  if (!jobs || jobs->retired || jobs->queued) return;
  jobs->queued = queue_.insert(jobs).second;
}

WorkAhead::Claimed WorkAhead::Find(bool listing, const std::string& path) {
  // The walk leaves a directory for good once it takes what lies outside it.
  while (!walk_dirs_.empty() &&
         path.compare(0, walk_dirs_.back()->dir.size(), walk_dirs_.back()->dir) != 0) {
    DirJobsPtr left = std::move(walk_dirs_.back());
    walk_dirs_.pop_back();
    std::vector<DirJobsPtr> freeing;
    auto lock = Lock(mutex_);
    RetireLocked(left);
    left_.push_back(std::move(left));
    // Freed here all the same once the workers have let many pile up.
    if (left_.size() >= kMostLeft) freeing.swap(left_);
    lock.unlock();
  }
  if (walk_dirs_.empty()) return {};
  const DirJobsPtr& d = walk_dirs_.back();
  // Where the walk looks next, but for what it passed over. Every path
  // here begins with the directory's.
  const std::size_t from = d->dir.size();
  for (std::uint32_t i = d->walk_next; i < d->size; ++i) {
    const Job& job = d->slots[i].job;
    if (job.listing == listing && job.path.size() == path.size() &&
        job.path.compare(from, std::string::npos, path, from) == 0) {
      d->walk_next = i + 1;
      return {d, i};
    }
  }
  return {};
}

void WorkAhead::Leave(const std::string& dir, Listing&& listing) {
  if (!walk_dirs_.empty() && walk_dirs_.back()->dir == dir) {
    walk_dirs_.back()->walked = std::move(listing);
  }
}

void WorkAhead::WalkAt(const Claimed& claimed) {
  walk_place_.assign(claimed.dir->place.begin(), claimed.dir->place.end());
  walk_place_.push_back(claimed.index);
}

void WorkAhead::GiveUpLocked(Slot& slot) {
  int state = kQueued;
  if (slot.state.compare_exchange_strong(state, kTaken)) return;
  // A worker may publish meanwhile: then it is done, and given up as such.
  if (state == kRunning && slot.state.compare_exchange_strong(state, kTaken)) return;
  if (state == kDone && slot.state.compare_exchange_strong(state, kTaken)) {
    // Held ahead until the walk would have taken it.
    done_ahead_.fetch_sub(1);
    if (slot.below) RetireLocked(slot.below);
  }
}

void WorkAhead::RetireLocked(const DirJobsPtr& d) {
  if (d->retired) return;
  d->retired = true;
  if (d->queued) {
    // Its key has not changed since it was queued: found by it.
    queue_.erase(d);
    d->queued = false;
  }
  for (std::uint32_t i = 0; i < d->size; ++i) GiveUpLocked(d->slots[i]);
  RefilledLocked();
}

void WorkAhead::Forget(const std::string& dir) {
  {
    auto lock = Lock(mutex_);
    // Its own listing, among the jobs of the directory the walk is in, or
    // the directory itself, should the walk have taken its listing.
    while (!walk_dirs_.empty() && walk_dirs_.back()->dir.compare(0, dir.size(), dir) == 0) {
      RetireLocked(walk_dirs_.back());
      walk_dirs_.pop_back();
    }
    if (!walk_dirs_.empty()) {
      DirJobs& d = *walk_dirs_.back();
      for (std::uint32_t i = d.walk_next; i < d.size; ++i) {
        if (d.slots[i].job.path.compare(0, dir.size(), dir) == 0) GiveUpLocked(d.slots[i]);
      }
    }
    RefilledLocked();
  }
  work_ready_.notify_all();
}

void WorkAhead::NextBatch(std::vector<Claimed>& batch) {
  batch.clear();
  auto lock = Lock(mutex_);
  if (alone_) return;
  Claimed first = NextQueuedLocked();
  if (!first.dir) return;
  ++busy_;
  const bool files = !first.slot().job.listing && target_.load() >= kBatchFrom;
  batch.push_back(std::move(first));
  while (files && batch.size() < batch_ && !queue_.empty()) {
    // Only files: a listing queues more work, which comes first.
    const DirJobs& d = **queue_.begin();
    if (d.next >= d.size || d.slots[d.next].job.listing) break;
    Claimed more = NextQueuedLocked();
    if (!more.dir) break;
    batch.push_back(std::move(more));
  }
}

WorkAhead::Claimed WorkAhead::NextQueuedLocked() {
  while (!queue_.empty()) {
    if (done_ahead_ >= kMaxAhead) {
      full_ = true;
      break;
    }
    // Out of the queue while its key changes.
    auto node = queue_.extract(queue_.begin());
    DirJobsPtr d = node.value();
    while (d->next < d->size && d->slots[d->next].state.load() != kQueued) ++d->next;
    if (d->next >= d->size) {
      d->queued = false;
      continue;
    }
    const std::uint32_t index = d->next++;
    int state = kQueued;
    const bool claimed = d->slots[index].state.compare_exchange_strong(state, kRunning);
    if (d->next < d->size) {
      d->queued = queue_.insert(std::move(node)).inserted;
    } else {
      d->queued = false;
    }
    if (claimed) return {std::move(d), index};
  }
  return {};
}

}  // namespace veltrane
