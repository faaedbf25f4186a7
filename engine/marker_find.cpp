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
// so every target builds it, in vector registers where it has them.
using Block = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t kBlock = sizeof(Block);

Block Load(const char* at) {
  Block block;
  std::memcpy(&block, at, kBlock);
  return block;
}

Block Splat(char byte) {
  Block block;
  std::memset(&block, static_cast<unsigned char>(byte), kBlock);
  return block;
}

// Whether any of the block's bytes is set.
bool Any(Block block) {
  std::uint64_t halves[2];
  std::memcpy(halves, &block, kBlock);
  return (halves[0] | halves[1]) != 0;
}

bool Sift(std::string_view text, std::string_view marker) {
  // Positions where the marker could start: 0 to last_start.
  const std::size_t starts = text.size() - marker.size() + 1;
  const char* data = text.data();
  const std::size_t tail = marker.size() - 1;
  const Block first = Splat(marker.front());
  const Block last = Splat(marker.back());
  std::size_t at = 0;
  for (; at + kBlock <= starts; at += kBlock) {
    const Block both =
        static_cast<Block>((Load(data + at) == first) & (Load(data + at + tail) == last));
    if (Any(both) && HoldsFrom(data + at, kBlock, marker)) return true;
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
