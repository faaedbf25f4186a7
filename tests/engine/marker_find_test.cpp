// The sieved marker search must answer as a plain search does wherever the
// marker stands: at a block's edge, at the text's ends, among bytes that
// match its first or last byte alone.

#include "engine/marker_find.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

bool PlainHolds(const std::string& text, const std::string& marker) {
  return text.find(marker) != std::string::npos;
}

TEST(MarkerFind, AnswersAsAPlainSearchWhereverTheMarkerStands) {
  const std::vector<std::string> markers = {
      "T",
      "Ta",
      "TT",
      "Tag",
      "TaT",
      "\x80",
      "\xFF\x80",
      "a\xE9z",
      "Tag_SC",
      "aaaaab",
      "abababac",
      std::string(15, 'q') + "r",
      std::string(16, 'q') + "r",
      std::string(17, 'q') + "r",
      "Tag_SC and then some more than a block",
  };
  for (const std::string& marker : markers) {
    // Fillers that agree with the marker's first byte, its last, both, or
    // all of it but one byte, so that the sieve lets positions through.
    std::vector<char> fillers = {'x', marker.front(), marker.back()};
    for (const char filler : fillers) {
      for (std::size_t length = 0; length <= 70; ++length) {
        const std::string plain(length, filler);
        EXPECT_EQ(HoldsMarker(plain, marker), PlainHolds(plain, marker))
            << "marker [" << marker << "] filler " << filler << " length " << length;
        for (std::size_t at = 0; at + marker.size() <= length; ++at) {
          std::string text = plain;
          text.replace(at, marker.size(), marker);
          EXPECT_TRUE(HoldsMarker(text, marker))
              << "marker [" << marker << "] at " << at << " of " << length;
          if (marker.size() < 2) continue;
          // One byte short of the marker at each of its bytes.
          for (std::size_t spoilt = 0; spoilt < marker.size(); ++spoilt) {
            std::string miss = text;
            miss[at + spoilt] = static_cast<char>(miss[at + spoilt] ^ 0x01);
            EXPECT_EQ(HoldsMarker(miss, marker), PlainHolds(miss, marker))
                << "marker [" << marker << "] spoilt at " << spoilt << ", at " << at << " of "
                << length;
          }
        }
      }
    }
  }
}

TEST(MarkerFind, AnEmptyMarkerIsHeldAndALongerOneIsNot) {
  EXPECT_TRUE(HoldsMarker("", ""));
  EXPECT_TRUE(HoldsMarker("abc", ""));
  EXPECT_FALSE(HoldsMarker("Ta", "Tag"));
  EXPECT_FALSE(HoldsMarker("", "T"));
}

// The marker may hold a zero byte; the text's end is its size alone.
TEST(MarkerFind, AZeroByteIsAByteLikeAnyOther) {
  const std::string text("ab\0c\0d", 6);
  EXPECT_TRUE(HoldsMarker(text, std::string("c\0d", 3)));
  EXPECT_FALSE(HoldsMarker(text, std::string("b\0d", 3)));
}

}  // namespace
}  // namespace veltrane
