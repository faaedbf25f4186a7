// The processors the process may use are those its affinity allows, not
// the machine's: under taskset or a container's cpuset the run must see
// the smaller number.

#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

#include "platform/platform.h"

namespace veltrane {
namespace {

TEST(PosixProcessors, AreThoseTheAffinityAllows) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
  }
  ASSERT_FALSE(allowed.empty());
  EXPECT_EQ(SystemPlatform().Processors(), static_cast<int>(allowed.size()));
  for (std::size_t keep = 1; keep <= 2 && keep <= allowed.size(); ++keep) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t i = 0; i < keep; ++i) CPU_SET(allowed[i], &some);
    ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(SystemPlatform().Processors(), static_cast<int>(keep));
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace
}  // namespace veltrane
