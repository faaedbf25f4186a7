// The system's clock on POSIX, in the units of a file's facts, and the
// time the calling thread has worked and waited for a processor.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "platform/posix/posix_platform.h"
#include "platform/posix/support.h"

namespace veltrane {

using posix::Nanoseconds;

std::int64_t PosixPlatform::ClockNow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

double PosixPlatform::ThreadCpuSeconds() {
  struct timespec used {};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0) return -1.0;
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

double PosixPlatform::ThreadQueuedSeconds() {
  // The scheduler's account of this thread: time run, then time queued.
  struct Account {
    int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    ~Account() {
      if (fd >= 0) ::close(fd);
    }
  };
  thread_local Account account;
  char text[96];
  const ssize_t n = account.fd < 0 ? -1 : ::pread(account.fd, text, sizeof text - 1, 0);
  if (n <= 0) return -1.0;
  text[n] = '\0';
  unsigned long long ran = 0;
  unsigned long long queued = 0;
  if (std::sscanf(text, "%llu %llu", &ran, &queued) != 2) return -1.0;
  return static_cast<double>(queued) * 1e-9;
}

}  // namespace veltrane
