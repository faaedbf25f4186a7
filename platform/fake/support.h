#pragma once
// What the files of the fake layer share: the last error, kept per thread,
// and the path limit of the ANSI functions it stands in for.

#include <cstddef>
#include <cstdint>

namespace veltrane::fake {

// Per thread, as the system keeps it: read-ahead workers open files while
// the run's thread copies.
inline thread_local std::uint32_t t_last_error = 0;

// Like the ANSI functions, paths stop at MAX_PATH: a walk that runs away
// into its own output ends there instead of running forever.
inline constexpr std::size_t kMaxPath = 260;
inline constexpr std::uint32_t kErrorFilenameTooLong = 206;

}  // namespace veltrane::fake
