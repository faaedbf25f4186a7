#pragma once
#include <sys/resource.h>

namespace veltrane::testing {

// Lowers the process's limit on open descriptors for as long as it lives,
// then gives the old one back.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t most) {
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    rlimit lowered = saved_;
    lowered.rlim_cur = most;
    set_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() {
    if (set_) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

  bool Set() const { return set_; }
  // The highest limit the process may set.
  static rlim_t Highest() {
    rlimit now{};
    return ::getrlimit(RLIMIT_NOFILE, &now) == 0 ? now.rlim_max : 0;
  }

 private:
  rlimit saved_{};
  bool set_ = false;
};

}  // namespace veltrane::testing
