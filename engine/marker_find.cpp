#include "engine/marker_find.h"

#include <cstdint>
#include <cstring>

namespace veltrane {
namespace {

// Whether `marker`, at least two bytes, starts at one of the `count`
// positions from `at`. Checked one by one: a block the sieve lets through
// is rare in text.
bool HoldsFrom(const char* at, std::size_t count, std::string_view marker) {
  const std::size_t rest = marker.size() - 2;
  for (std::size_t i = 0; i < count; ++i) {
    if (at[i] == marker.front() && at[i + marker.size() - 1] == marker.back() &&
        std::memcmp(at + i + 1, marker.data() + 1, rest) == 0) {
      return true;
    }
  }
  return false;
}

#if defined(__GNUC__)
// Sixteen bytes at a time with the compiler's vector types: no intrinsics,
// so every target builds it, in vector registers where it has them. No
// block is passed to or returned from a function: where a target has no
// vector registers (the 32-bit build), that would change its calling
// convention.
using Block = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t kBlock = sizeof(Block);

bool Sift(std::string_view text, std::string_view marker) {
  // Positions where the marker could start: 0 to starts - 1.
  const std::size_t starts = text.size() - marker.size() + 1;
  const char* data = text.data();
  const std::size_t tail = marker.size() - 1;
  Block first;
  Block last;
  std::memset(&first, static_cast<unsigned char>(marker.front()), kBlock);
  std::memset(&last, static_cast<unsigned char>(marker.back()), kBlock);
  std::size_t at = 0;
  // Two blocks a round, their sieves joined: a block the sieve lets
  // through is rare, and one test a round is half the tests.
  for (; at + 2 * kBlock <= starts; at += 2 * kBlock) {
    Block heads[2];
    Block tails[2];
    std::memcpy(heads, data + at, 2 * kBlock);
    std::memcpy(tails, data + at + tail, 2 * kBlock);
    const Block both = static_cast<Block>(((heads[0] == first) & (tails[0] == last)) |
                                          ((heads[1] == first) & (tails[1] == last)));
    std::uint64_t halves[2];
    std::memcpy(halves, &both, kBlock);
    if ((halves[0] | halves[1]) != 0 && HoldsFrom(data + at, 2 * kBlock, marker)) return true;
  }
  for (; at + kBlock <= starts; at += kBlock) {
    Block heads;
    Block tails;
    std::memcpy(&heads, data + at, kBlock);
    std::memcpy(&tails, data + at + tail, kBlock);
    const Block both = static_cast<Block>((heads == first) & (tails == last));
    std::uint64_t halves[2];
    std::memcpy(halves, &both, kBlock);
    if ((halves[0] | halves[1]) != 0 && HoldsFrom(data + at, kBlock, marker)) return true;
  }
  return HoldsFrom(data + at, starts - at, marker);
}
#else
bool Sift(std::string_view text, std::string_view marker) {
  return HoldsFrom(text.data(), text.size() - marker.size() + 1, marker);
}
#endif

}  // namespace

bool HoldsMarker(std::string_view text, std::string_view marker) {
  if (marker.empty()) return true;
  if (marker.size() > text.size()) return false;
  if (marker.size() == 1) return std::memchr(text.data(), marker.front(), text.size()) != nullptr;
  return Sift(text, marker);
}

}  // namespace veltrane
