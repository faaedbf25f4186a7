#include "engine/worker_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace veltrane {
namespace {

// A machine the work ahead runs on, in the terms the count can change:
// what a unit of work costs a worker's processor and the walk's, how long
// it waits on the storage, how many requests the storage serves at once,
// a server that serves them one at a time (Wine's, or a share's that
// serializes), the cores and how many of them another program keeps busy.
struct Machine {
  double cpu = 8e-6;           // a worker's processor seconds for one unit
  double walk = 4e-6;          // the walk's own, for each unit it takes
  double wait = 0;             // seconds one unit waits on the storage
  double in_flight = 64;       // requests the storage serves at once
  double server = 0;           // seconds a one-at-a-time server takes per unit
  double server_crowding = 0;  // its cost grows this much for each further client
  double cores = 2;
  double busy = 0;           // cores another program keeps busy
  double contention = 0.01;  // extra processor time per unit for each further worker
  double dear_start = 0;     // units at the start that cost three times as much
};

// What the machine gets done at `count` workers: the workers' own
// production, what the walk takes at most, and the run's steady rate
// (where the workers fall behind, the walk does queued work itself in
// the time it has left over).
struct Rates {
  double produce = 0;
  double take = 0;
  double steady = 0;
};

Rates RatesAt(const Machine& m, int count, double done) {
  const double dear = done < m.dear_start ? 3 : 1;
  const double cpu = m.cpu * (1 + m.contention * std::max(0, count - 1)) * dear;
  const double server = m.server * (1 + m.server_crowding * std::max(0, count - 1)) * dear;
  const double wait = m.wait * dear;
  const double walk_cpu = m.walk * dear;
  // The storage's limits, whoever asks.
  double storage = 1e12;
  if (wait > 0) storage = std::min(storage, m.in_flight / wait);
  if (server > 0) storage = std::min(storage, 1 / server);
  // Threads take turns at the cores: the walk, the workers that have work
  // (the rest wait for room ahead of the walk, using none), for the part
  // of their time they do not wait, and the busy program.
  double share = 1;
  Rates r;
  for (int i = 0; i < 8; ++i) {
    const double per_unit = cpu / share + wait + server;
    r.take = share / walk_cpu;
    const double working = std::min<double>(count, r.take * per_unit);
    const double use = (cpu / share) / per_unit;
    share = std::min(1.0, m.cores / (m.busy + 1 + working * use));
    r.produce = std::min(count / per_unit, storage);
  }
  const double per_unit = cpu / share + wait + server;
  r.take = share / walk_cpu;
  if (r.produce >= r.take) {
    r.steady = r.take;
  } else {
    // The walk does queued work itself in the time its own leaves it.
    const double walk = walk_cpu / share;
    const double assist = std::max(0.0, (1 - r.produce * walk) / (walk + per_unit));
    r.steady = std::min(r.produce + assist, storage);
  }
  return r;
}

// The tree's make-up: some stretches of it are easier than others, the
// same for every count.
double MakeUp(double done, std::uint32_t seed) {
  std::uint32_t x = static_cast<std::uint32_t>(done / 300) * 2654435761u ^ seed;
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  const double block = (x % 1000) / 1000.0 - 0.5;  // -0.5 .. 0.5
  return 1 + 0.3 * std::sin(done / 4000.0) + 0.2 * block;
}

struct Outcome {
  double seconds = 0;
  int last_count = 0;
  std::map<int, double> time_at;  // seconds spent at each count
};

// Runs `units` of work on `m` (turning into `then` halfway, when given)
// through the tree `seed` makes up, the count fixed at `fixed`, or chosen
// by the rule when `fixed` < 0.
Outcome Simulate(const Machine& m, const Machine* then, double units, int fixed,
                 std::uint32_t seed) {
  constexpr double kStep = 0.0002;
  constexpr double kAhead = 512;  // what the work ahead may hold
  // As the run begins: a few workers, no more than there are cores.
  WorkerCount rule(std::min(4, static_cast<int>(m.cores)), 0, 16);
  int count = fixed >= 0 ? fixed : rule.Count();
  WorkerCount::Progress done;
  Outcome out;
  double now = 0;
  while (done.taken < units && now < 600) {
    const Machine& here = then != nullptr && done.taken >= units / 2 ? *then : m;
    const Rates r = RatesAt(here, count, done.taken);
    const double ease = MakeUp(done.taken, seed);
    const double held = done.finished - done.taken;
    // Room ahead fills where the workers outrun the walk; what is held
    // is used up first where they fall behind it, and then the walk
    // waits for its work.
    double take_rate = held > 1 ? r.take : r.steady;
    double finish_rate = held < kAhead ? std::max(r.produce, r.steady) : r.steady;
    if (held <= 1 && r.produce < r.take) finish_rate = r.steady;
    const double waiting = held <= 1 ? std::max(0.0, 1 - r.produce / r.take) : 0;
    take_rate *= ease;
    finish_rate *= ease;
    done.finished += finish_rate * kStep;
    const double taken = std::min(done.finished, done.taken + take_rate * kStep);
    // A job is about a unit of work.
    done.takes += taken - done.taken;
    done.waited += (taken - done.taken) * waiting;
    done.taken = taken;
    now += kStep;
    out.time_at[count] += kStep;
    if (fixed < 0) {
      int was = count;
      count = rule.Observe(now, done);
      if (getenv("T") && was != count)
        printf("%.4f %d -> %d taken %.0f\n", now, was, count, done.taken);
    }
  }
  out.seconds = now;
  out.last_count = count;
  return out;
}

// For each machine, the rule's run against every fixed count's: at most a
// tenth slower than the fastest, and the count it spent most time at as
// fast as that too (within a tenth).
TEST(WorkerCount, SettlesWithinATenthOfTheBestFixedCountOnEveryMachine) {
  Machine warm;  // files in memory: the cores are the limit
  Machine warm_busy = warm;
  warm_busy.busy = 1;
  Machine cold = warm;  // a disk: each file waits for its blocks
  cold.wait = 250e-6;
  cold.in_flight = 32;
  Machine share = warm;  // a file share: a round trip for each request
  share.wait = 2e-3;
  share.in_flight = 128;
  Machine share_busy = share;
  share_busy.busy = 1;
  Machine wine = warm;  // every request served by one server
  wine.cpu = 60e-6;
  wine.walk = 40e-6;
  wine.server = 100e-6;
  wine.server_crowding = 0.04;
  wine.dear_start = 100;
  Machine wine_busy = wine;
  wine_busy.busy = 1;
  Machine wine_cold = wine;
  wine_cold.wait = 250e-6;
  Machine serial_share = share;  // a server that serves one request at a time
  serial_share.in_flight = 1;
  Machine walk_bound = warm;  // the walk's own work (copies) is the limit
  walk_bound.walk = 30e-6;
  Machine many_cores = warm;
  many_cores.cores = 16;
  many_cores.cpu = 30e-6;
  Machine rerun = warm;  // listings asked for facts, files not opened
  rerun.cpu = 20e-6;
  rerun.walk = 12e-6;
  rerun.busy = 1;

  const struct {
    const char* name;
    const Machine& machine;
    const Machine* then;
    double units;
  } cases[] = {
      {"warm", warm, nullptr, 70000},
      {"warm, one core busy", warm_busy, nullptr, 70000},
      {"cold disk", cold, nullptr, 20000},
      {"share", share, nullptr, 12000},
      {"share, one core busy", share_busy, nullptr, 12000},
      {"wine", wine, nullptr, 12000},
      {"wine, one core busy", wine_busy, nullptr, 12000},
      {"wine, cold", wine_cold, nullptr, 12000},
      {"share serving one request at a time", serial_share, nullptr, 4000},
      {"walk the limit", walk_bound, nullptr, 40000},
      {"many cores", many_cores, nullptr, 70000},
      {"re-run, one core busy", rerun, nullptr, 20000},
      {"cold, then warm", cold, &warm, 40000},
      {"warm, then share", warm, &share, 20000},
  };
  for (const auto& c : cases) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(c.name) + ", tree " + std::to_string(seed));
      double best = 1e9;
      std::map<int, double> fixed;
      for (int count : {0, 1, 2, 4, 8, 16}) {
        fixed[count] = Simulate(c.machine, c.then, c.units, count, seed).seconds;
        best = std::min(best, fixed[count]);
      }
      const Outcome rule = Simulate(c.machine, c.then, c.units, -1, seed);
      std::string table;
      for (const auto& [count, seconds] : fixed) {
        table += " " + std::to_string(count) + ":" + std::to_string(seconds);
      }
      std::string spent;
      for (const auto& [count, seconds] : rule.time_at) {
        spent += " " + std::to_string(count) + ":" + std::to_string(seconds);
      }
      EXPECT_LE(rule.seconds, best * 1.10)
          << "fixed" << table << "; rule " << rule.seconds << " s, at" << spent;
      const auto most = std::max_element(rule.time_at.begin(), rule.time_at.end(),
                                         [](auto& a, auto& b) { return a.second < b.second; });
      if (c.then == nullptr) {
        EXPECT_LE(fixed[most->first], best * 1.10)
            << "settled at " << most->first << "; fixed" << table << "; at" << spent;
      }
    }
  }
}

}  // namespace
}  // namespace veltrane
