#pragma once
// How many workers the work ahead of the walk keeps busy, decided by the
// progress they buy rather than guessed from processor clocks, which
// cannot tell a walk waiting on the storage from one waiting for a
// processor another program holds, and which some systems do not keep per
// thread at all.
//
// The run is measured in spans of work: a span at the count in use, then
// a span at a count to try, then a span at the first count again. The
// count tried is kept only where it got more done than both spans around
// it (a few per cent more for more workers, hardly less for fewer), so a
// change in the tree's make-up between spans is not taken for the count's
// doing. The first count tried is the most: a cold disk or a file share
// pays for many from its first directories, and where the first span was
// not slow the try costs one short span. A count that did not pay is
// tried again only after twice as many spans as before, so the tries cost
// a few per cent at most where the first count is right.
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

  explicit WorkerCount(int start = 1, int fewest = 0, int most = kMost);

  // Told at `now` (seconds from any fixed origin) how much work is
  // `finished` (by anyone) and `taken` (by the walk) since the run began,
  // each never less than before: gives the count to keep from now on.
  int Observe(double now, double finished, double taken);

  int Count() const { return count_; }

 private:
  enum class Phase { kWarmUp, kHome, kTrial, kBack };
  enum Way { kUp, kDown };

  // The span begun at `now`, after a change of count gives it a moment to
  // take effect where `settle` is set.
  void Begin(double now, double finished, double taken, bool settle);
  bool SpanOver(double now, double finished, double taken) const;
  double SpanRate(double now, double finished, double taken) const;
  // A try whose span so far leaves no doubt that it does worse ends early.
  bool ClearlyLost(double now, double finished, double taken) const;
  // The count to try next at home, or the home count when no try is due.
  int NextTrial();
  void Judge(double back_rate);

  int count_;
  const int fewest_;
  const int most_;
  Phase phase_ = Phase::kWarmUp;
  bool started_ = false;
  bool settling_ = false;
  double span_time_ = 0;
  double span_finished_ = 0;
  double span_taken_ = 0;

  int home_ = 0;  // the count a try is weighed against
  int trial_ = 0;
  double home_rate_ = 0;
  double trial_rate_ = 0;
  double settled_rate_ = 0;  // at home, when the last try was judged
  bool tried_most_ = false;
  Way last_way_ = kDown;
  // Spans at home before the next try that way, and how many after a try
  // that way fails.
  int wait_[2] = {0, 0};
  int pause_[2] = {1, 1};
};

}  // namespace veltrane
