// The processors the process may use are those its affinity mask allows,
// not the machine's: under a job object or `start /affinity` the run must
// see the smaller number.

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/platform.h"

namespace veltrane {
namespace {

TEST(Win32Processors, AreThoseTheAffinityMaskAllows) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system));
  ASSERT_NE(process, 0u);
  int count = 0;
  for (DWORD_PTR rest = process; rest != 0; rest &= rest - 1) ++count;
  EXPECT_EQ(SystemPlatform().Processors(), count);
  // The lowest allowed processor alone, then the two lowest where there
  // are two.
  DWORD_PTR some = 0;
  DWORD_PTR rest = process;
  for (int keep = 1; keep <= 2 && keep <= count; ++keep) {
    some |= rest & ~(rest - 1);
    rest &= rest - 1;
    ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), some));
    EXPECT_EQ(SystemPlatform().Processors(), keep);
  }
  ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), process));
}

}  // namespace
}  // namespace veltrane
