#include "engine/worker_count.h"

#include <algorithm>

namespace veltrane {
namespace {

// The first work of a run costs more than the rest (the first directories
// opened, the program's own start), so it is no measure of either count.
constexpr double kWarmUpWork = 16;
constexpr double kWarmUpSeconds = 0.003;
// A span is long enough to hold many jobs, and short enough that a try at
// a worse count costs little; a span that makes hardly any progress (one
// large file) still ends.
constexpr double kSpanWork = 48;
constexpr double kSpanSeconds = 0.010;
// Until the most workers have been tried, spans at home are shorter: where
// they pay, each span at fewer costs the more.
constexpr double kFirstSpanWork = 32;
constexpr double kFirstSpanSeconds = 0.008;
constexpr double kLongestSpan = 0.25;
// Workers woken or put to rest take a moment to change what gets done.
constexpr double kSettleWork = 4;
constexpr double kSettleSeconds = 0.002;
constexpr double kLongestSettle = 0.05;
// More workers hold more memory and processor time: kept only where they
// did this much better for each doubling. Fewer are kept only where they
// did a little better too: a span is short, and one at fewer that merely
// matched home was as often luck as not, so counts kept for doing no
// worse drifted down run by run, to well below the fastest.
constexpr double kGain = 0.05;
constexpr double kFewerGain = 0.02;
// A try that did this much worse needs no second look at home, nor one
// of more workers that did this much better: no stretch of the tree is
// that much easier than the one before it. (Fewer workers that seem to
// do much better are looked at again: they leave the walk what the room
// ahead holds.)
constexpr double kClearLoss = 0.7;
constexpr double kClearGain = 1.5;
constexpr double kLeastVerdictWork = 8;
// The walk waits for its work this often, or more workers cannot help.
constexpr double kWaitsWorthMore = 1.0 / 16;
constexpr int kFirstPause = 2;
constexpr int kPauseGrowth = 4;
constexpr int kLongestPause = 256;
// Home spans this many times faster or slower than the one the pauses
// were set at say the storage changed (a cold part of the tree reached, a
// share): what did not pay before may pay now. Twice in a row, or it may
// be one stretch of the tree; once where the change is far larger.
constexpr double kChanged = 2;
constexpr double kChangedAtOnce = 4;

// Whether `rate` is more than `factor` times `at`, either way.
bool FarFrom(double rate, double at, double factor) {
  return rate > at * factor || rate * factor < at;
}

}  // namespace

WorkerCount::WorkerCount(int start, int fewest, int most)
    : count_(std::clamp(start, fewest, most)), fewest_(fewest), most_(most) {}

int WorkerCount::Observe(double now, const Progress& done) {
  if (!started_) {
    started_ = true;
    Begin(now, done, false);
    return count_;
  }
  if (phase_ == Phase::kWarmUp) {
    if (done.finished - span_start_.finished >= kWarmUpWork && now - span_time_ >= kWarmUpSeconds) {
      phase_ = Phase::kHome;
      Begin(now, done, false);
    }
    return count_;
  }
  if (settling_) {
    const double seconds = now - span_time_;
    if ((SpanWork(done) >= kSettleWork && seconds >= kSettleSeconds) || seconds >= kLongestSettle) {
      Begin(now, done, false);
    }
    return count_;
  }
  // Fewer workers that do much worse show it at once; more take a while
  // to get going where each one waits on the storage before it finishes
  // anything, so their span is measured whole.
  if (!SpanOver(now, done) &&
      !(phase_ == Phase::kTrial && trial_ < home_ && ClearlyLost(now, done))) {
    return count_;
  }
  const double rate = SpanRate(now, done);
  const double takes = done.takes - span_start_.takes;
  const bool waits = takes > 0 && done.waited - span_start_.waited >= takes * kWaitsWorthMore;
  const int was = count_;
  switch (phase_) {
    case Phase::kHome:
      home_rate_ = rate;
      walk_waits_ = waits;
      for (const Way way : {kUp, kDown}) {
        if (paused_at_[way] <= 0) continue;
        const double at = paused_at_[way];
        changes_[way] = FarFrom(rate, at, kChanged) ? changes_[way] + 1 : 0;
        if (changes_[way] >= 2 || FarFrom(rate, at, kChangedAtOnce)) {
          wait_[way] = 0;
          pause_[way] = kFirstPause;
          paused_at_[way] = 0;
          changes_[way] = 0;
          if (way == kUp) tried_most_ = false;
        }
      }
      for (int& wait : wait_) wait = std::max(0, wait - 1);
      break;
    case Phase::kTrial:
      trial_rate_ = rate;
      if (rate > home_rate_ * kClearLoss && (trial_ < home_ || rate < home_rate_ * kClearGain)) {
        // It may have paid: weighed against home once more, since the
        // tree may have grown easier meanwhile.
        count_ = home_;
        phase_ = Phase::kBack;
        Begin(now, done, true);
        trial_waits_ = waits;
        return count_;
      }
      Judge(home_rate_);
      break;
    case Phase::kBack:
      Judge(rate);
      walk_waits_ = count_ == trial_ ? trial_waits_ : waits;
      break;
    case Phase::kWarmUp:
      break;
  }
  // What was just measured at the count kept stands for it: the next try
  // needs no span of its own before it.
  home_ = count_;
  const int next = NextTrial();
  if (next != count_) {
    trial_ = next;
    count_ = next;
    phase_ = Phase::kTrial;
  } else {
    phase_ = Phase::kHome;
  }
  Begin(now, done, count_ != was);
  return count_;
}

void WorkerCount::Begin(double now, const Progress& done, bool settle) {
  span_time_ = now;
  span_start_ = done;
  settling_ = settle;
}

double WorkerCount::SpanWork(const Progress& done) const {
  return std::min(done.finished - span_start_.finished, done.taken - span_start_.taken);
}

bool WorkerCount::SpanOver(double now, const Progress& done) const {
  const double seconds = now - span_time_;
  // The try of more workers always gets a whole span: they take a while
  // to get going.
  const bool first = !tried_most_ && !(phase_ == Phase::kTrial && trial_ > home_);
  return (SpanWork(done) >= (first ? kFirstSpanWork : kSpanWork) &&
          seconds >= (first ? kFirstSpanSeconds : kSpanSeconds)) ||
         seconds >= kLongestSpan;
}

bool WorkerCount::ClearlyLost(double now, const Progress& done) const {
  return SpanWork(done) >= kLeastVerdictWork && now - span_time_ >= kSettleSeconds &&
         SpanRate(now, done) <= home_rate_ * kClearLoss;
}

double WorkerCount::SpanRate(double now, const Progress& done) const {
  const double seconds = now - span_time_;
  return seconds > 0 ? SpanWork(done) / seconds : 0;
}

int WorkerCount::NextTrial() {
  // The most are tried first whatever the walk did: where the storage
  // is slow the walk may still find its work done while the workers
  // barely keep up.
  if (!tried_most_ && count_ < most_) {
    last_way_ = kUp;
    return most_;
  }
  const bool up_may_pay = walk_waits_ && count_ < most_;
  const int up = up_may_pay ? std::min(most_, count_ == 0 ? 1 : 2 * count_) : count_;
  const int down = std::max(fewest_, count_ / 2);
  const bool up_due = up != count_ && wait_[kUp] == 0;
  const bool down_due = down != count_ && wait_[kDown] == 0;
  if (up_due && (!down_due || last_way_ == kDown)) {
    last_way_ = kUp;
    return up;
  }
  if (down_due) {
    last_way_ = kDown;
    return down;
  }
  return count_;
}

void WorkerCount::Judge(double back_rate) {
  if (trial_ == most_) tried_most_ = true;
  const Way way = trial_ > home_ ? kUp : kDown;
  const Way other = way == kUp ? kDown : kUp;
  // Against both spans on either side, so that a stretch of the tree that
  // happened to be easier is not taken for the count's doing; more
  // workers by the more, the more there are.
  const double reference = std::max(home_rate_, back_rate);
  double steps = 1;
  for (int count = std::max(home_, 1); count * 2 < trial_; count *= 2) ++steps;
  const bool paid = way == kUp ? trial_rate_ >= reference * (1 + kGain * steps)
                               : trial_rate_ >= reference * (1 + kFewerGain);
  count_ = paid ? trial_ : home_;
  const double kept_rate = paid ? trial_rate_ : back_rate;
  if (paid) {
    // Further that way at once, and the way back soon, in case the spans
    // misled.
    pause_[way] = kFirstPause;
    wait_[way] = 0;
    paused_at_[way] = 0;
    wait_[other] = kFirstPause;
    paused_at_[other] = kept_rate;
  } else {
    pause_[way] = std::min(kPauseGrowth * pause_[way], kLongestPause);
    wait_[way] = pause_[way];
    paused_at_[way] = reference;
  }
  home_rate_ = kept_rate;
}

}  // namespace veltrane
