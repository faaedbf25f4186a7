#pragma once
// Whether the files read lately were in the page cache already, so that
// asking the kernel to fetch a file's first bytes ahead (a system call a
// file, and the kernel's walk over pages it holds) pays nothing. Told by
// first reads made without waiting (RWF_NOWAIT): the kernel answers from
// what it holds, or says it would have to wait. Shared by every thread of
// the process, which all read from the same storage.

#include <atomic>

namespace veltrane::posix {

class CacheTrust {
 public:
  // Cached first reads in a row, of files fetched by nobody, after which
  // fetching ahead is left off.
  static constexpr int kTrustAfter = 8;
  // While fetching ahead, one prepared file in so many is left unfetched,
  // so that its first read tells whether the cache holds the files now.
  static constexpr unsigned kSampleEvery = 16;

  // For a file about to be read: true when its first bytes are to be
  // fetched ahead; false makes its first read a probe.
  bool FetchAhead();
  // A probe's answer: the file's first read found its bytes cached.
  void Saw(bool cached);
  // The storage cannot read without waiting (a share, some file systems):
  // nothing can be told, and every prepared file is fetched, as ever.
  void CannotTell() { can_tell_.store(false, std::memory_order_relaxed); }
  bool CanTell() const { return can_tell_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> can_tell_{true};
  std::atomic<int> cached_in_a_row_{0};
  std::atomic<unsigned> prepared_{0};
};

// The process's one record.
CacheTrust& PageCacheTrust();

}  // namespace veltrane::posix
