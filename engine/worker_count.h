#pragma once
// How many workers the work ahead of the walk keeps busy, decided by the
// progress they buy rather than guessed from processor clocks, which
// cannot tell a walk waiting on the storage from one waiting for a
// processor another program holds, and which some systems do not keep per
// thread at all.
//
// The run is measured in spans of work: a span at the count in use, then
// a span at a count to try, then, unless the try plainly lost, a span at
// the first count again. The count tried is kept only where it got more
// done than the spans around it (a few per cent more for more workers,
// a little more for fewer), so that a change in the tree's make-up between
// spans is not taken for the count's doing. The first count tried is the
// most: a cold disk or a file share pays for many from its first
// directories, and elsewhere the try costs one short span. After that,
// more workers are tried only while the walk keeps finding its work not
// done: where they already keep ahead of it, more can only crowd it. A count that did not pay is
// tried again only after four times as many spans as before, so the tries
// cost a few per cent at most where the count in use is right; unless the
// rate at home moves far from where it was when that pause began (twice
// or half as fast two spans in a row, four times once): the storage
// changed, and what did not pay may pay now.
//
// Progress is counted twice: as work the workers and the walk finished,
// and as work the walk took. Right after a change the two part (more
// workers fill the room held ahead of the walk, fewer leave the walk to
// use up what is held), and the smaller of the two is the one that is not
// inflated by it.

namespace veltrane {

class WorkerCount {
 public:
  // The most workers a run grows to.
  static constexpr int kMost = 16;

  // What the run got done since it began, each never less than before.
  struct Progress {
    double finished = 0;  // work done, by anyone
    double taken = 0;     // work the walk took
    double takes = 0;     // jobs the walk took
    double waited = 0;    // of those, the ones not done when it got there
  };

  explicit WorkerCount(int start = 1, int fewest = 0, int most = kMost);

  // Told at `now` (seconds from any fixed origin) what the run got done:
  // gives the count to keep from now on.
  int Observe(double now, const Progress& done);

  int Count() const { return count_; }

 private:
  enum class Phase { kWarmUp, kHome, kTrial, kBack };
  enum Way { kUp, kDown };

  // A span begun at `now`; after a change of count it gives the change a
  // moment to take effect first where `settle` is set.
  void Begin(double now, const Progress& done, bool settle);
  double SpanWork(const Progress& done) const;
  bool SpanOver(double now, const Progress& done) const;
  double SpanRate(double now, const Progress& done) const;
  // A try whose span so far leaves no doubt that it does worse ends early.
  bool ClearlyLost(double now, const Progress& done) const;
  // The count to try next, or the count in use when no try is due.
  int NextTrial();
  void Judge(double back_rate);

  int count_;
  const int fewest_;
  const int most_;
  Phase phase_ = Phase::kWarmUp;
  bool started_ = false;
  bool settling_ = false;
  double span_time_ = 0;
  Progress span_start_;

  int home_ = 0;  // the count a try is weighed against
  int trial_ = 0;
  double home_rate_ = 0;
  double trial_rate_ = 0;
  bool walk_waits_ = true;   // in the last span at the count in use
  bool trial_waits_ = true;  // in the span at the count tried
  bool tried_most_ = false;
  Way last_way_ = kDown;
  // Spans at home before the next try that way, and how many after a try
  // that way fails.
  int wait_[2] = {0, 2};  // fewer are first tried after a couple of spans
  int pause_[2] = {2, 2};
  // The rate at home when a way's pause was set, and home spans since in
  // a row far from it: the storage may have changed under the pause.
  double paused_at_[2] = {0, 0};
  int changes_[2] = {0, 0};
};

}  // namespace veltrane
