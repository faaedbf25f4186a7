#pragma once
// The one lock of the work ahead, shared by the walk and the workers.

#include <mutex>

namespace veltrane::work_ahead {

inline void Relax() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// The lock is held for a few queue steps at a time: a thread that
// finds it taken does better to try again for about that long than to
// sleep, which costs a system call and a switch on each side.
inline constexpr int kLockTries = 50;
inline std::unique_lock<std::mutex> Lock(std::mutex& mutex) {
  std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
  for (int i = 0; i < kLockTries && !lock.owns_lock(); ++i) {
    for (int j = 0; j < 4; ++j) Relax();
    lock.try_lock();
  }
  if (!lock.owns_lock()) lock.lock();
  return lock;
}

}  // namespace veltrane::work_ahead
