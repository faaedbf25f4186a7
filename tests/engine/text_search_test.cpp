// The streamed marker search must give exactly the whole text's answer,
// wherever the chunk boundaries fall.

#include "engine/text_search.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/fake/fake_platform.h"

namespace veltrane {
namespace {

// Converts a surrogate pair to one token and a lone surrogate to "?", so
// a pair split between chunks gives another text than the whole.
class PairPlatform : public FakePlatform {
 public:
  std::string FromUtf16(const char16_t* units, std::size_t count) override {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      const char16_t u = units[i];
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
          units[i + 1] <= 0xDFFF) {
        out += "<P>";
        ++i;
      } else if (u >= 0xD800 && u <= 0xDFFF) {
        out += '?';
      } else {
        out += u < 0x80 ? static_cast<char>(u) : '?';
      }
    }
    return out;
  }
};

std::string Utf16(const std::u16string& text, bool odd_byte = false) {
  std::string bytes = "\xFF\xFE";
  for (char16_t u : text) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  if (odd_byte) bytes += 'T';
  return bytes;
}

// What searching the whole loaded text answers.
bool WholeTextHolds(Platform& platform, const std::string& bytes, const std::string& tag) {
  if (tag.empty()) return false;
  if (HasUtf16Mark(bytes.data(), bytes.size())) {
    std::u16string units;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return platform.FromUtf16(units.data(), units.size()).find(tag) != std::string::npos;
  }
  // An ANSI text's lines hold no break.
  if (tag.find_first_of("\r\n") != std::string::npos) return false;
  return bytes.substr(0, bytes.find('\0')).find(tag) != std::string::npos;
}

TEST(TextSearch, GivesTheWholeTextsAnswerAtEveryChunkBoundary) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string tag;
  };
  const std::u16string pair = u"\xD83D\xDE00";
  std::vector<Case> cases = {
      {"empty file", "", "Tag"},
      {"one byte", "T", "T"},
      {"empty marker", "Tag", ""},
      {"only the mark", "\xFF\xFE", "Tag"},
      {"big-endian mark is ANSI", "\xFE\xFFTag", "Tag"},
      {"marker after a zero byte", std::string("ab\0Tag", 6), "Tag"},
      {"marker just before a zero byte", std::string("abTag\0x", 7), "Tag"},
      {"UTF-16 without mark stops at the second byte", std::string("T\0a\0g\0", 6), "Tag"},
      {"UTF-16 odd byte at the end", Utf16(u"xxTa", true), "TaT"},
      {"UTF-16 zero characters stay", Utf16(std::u16string(u"a\0Tag", 5)), "Tag"},
      {"UTF-16 pair in the marker", Utf16(u"ab" + pair + u"cd"), "b<P>c"},
      {"UTF-16 lone high surrogate at the end", Utf16(u"abc\xD83D"), "c?"},
      {"UTF-16 lone low surrogate", Utf16(u"a\xDE00z"), "a?z"},
      {"marker with a break in ANSI text", "ab\r\nTag", "b\r\nT"},
      {"marker with a break in UTF-16 text", Utf16(u"ab\r\nTag"), "b\r\nT"},
  };
  // The marker at every position of a longer text, in both kinds.
  for (std::size_t at = 0; at <= 12; ++at) {
    std::string text(12, 'x');
    cases.push_back({"ANSI marker moved along", text.insert(at, "Tag_SC"), "Tag_SC"});
    // Short markers, high bytes, and fillers agreeing with a marker's first
    // or last byte, which a search sifting by those bytes lets through.
    for (const char* tag : {"T", "Ta", "TaT", "TTa", "\xE9", "\x80\xFF", "a\xE9z"}) {
      const std::string marker = tag;
      for (const char filler : {'y', marker.front(), marker.back()}) {
        std::string around(12, filler);
        cases.push_back({"short marker moved along", around.insert(at, marker), marker});
        std::string spoilt = around;
        spoilt[at + marker.size() - 1] = 'z';
        cases.push_back({"short marker spoilt", spoilt, marker});
      }
    }
    std::u16string wide(12, u'y');
    wide.insert(at, u"Tag_SC");
    cases.push_back({"UTF-16 marker moved along", Utf16(wide), "Tag_SC"});
    std::u16string paired(12, u'y');
    paired.insert(at, pair);
    cases.push_back({"UTF-16 pair moved along", Utf16(paired), "y<P>"});
    cases.push_back({"UTF-16 near miss", Utf16(paired), "<P>z"});
  }

  PairPlatform platform;
  for (const auto& c : cases) {
    const bool expected = WholeTextHolds(platform, c.bytes, c.tag);
    for (std::size_t chunk = 2; chunk <= 9; ++chunk) {
      TextSearch search(platform, chunk);
      MemoryFile file(c.bytes);
      ASSERT_TRUE(search.Start(file));
      const SearchResult result = search.Search(file, c.tag);
      EXPECT_EQ(result == SearchResult::kFound, expected)
          << c.what << " [" << c.bytes << "] tag " << c.tag << " chunk " << chunk;
    }
  }
}

// A marker with a line break used to load each whole file: memory grew with
// the file. An ANSI file is done with after its first chunk, a UTF-16 one
// is searched chunk by chunk like any other.
TEST(TextSearch, AMarkerWithALineBreakIsSearchedWithoutHoldingTheFile) {
  class Endless : public InputFile {
   public:
    explicit Endless(std::string head) : head_(std::move(head)) {}
    bool Read(char* buffer, std::size_t size, std::size_t& got) override {
      const std::size_t from_head = std::min(size, head_.size() - std::min(head_.size(), read_));
      std::copy_n(head_.data() + read_, from_head, buffer);
      std::fill_n(buffer + from_head, size - from_head, read_ % 2 ? 'a' : '\0');
      got = size;
      read_ += size;
      return read_ < (std::size_t{64} << 20) || (got = 0, true);
    }
    std::uint64_t SizeHint() override { return 0; }
    std::size_t read_ = 0;

   private:
    std::string head_;
  };
  FakePlatform platform;
  TextSearch search(platform, 4096);
  Endless ansi("Tag\r\nSC");
  ASSERT_TRUE(search.Start(ansi));
  EXPECT_EQ(search.Search(ansi, "Tag\r\nSC"), SearchResult::kNotFound);
  EXPECT_EQ(ansi.read_, 4096u);
  // Far past the start, in a text read chunk by chunk.
  Endless wide(Utf16(u"x") + std::string(1 << 20, 'a') + std::string("\r\0\n\0T\0", 6));
  ASSERT_TRUE(search.Start(wide));
  EXPECT_EQ(search.Search(wide, "\r\nT"), SearchResult::kFound);
}

TEST(TextSearch, ReportsAReadErrorAfterTheFirstChunk) {
  FakePlatform platform;
  class Failing : public InputFile {
   public:
    bool Read(char* buffer, std::size_t size, std::size_t& got) override {
      got = 0;
      if (calls_++ > 0) return false;
      std::fill_n(buffer, size, 'x');
      got = size;
      return true;
    }
    std::uint64_t SizeHint() override { return 0; }

   private:
    int calls_ = 0;
  } file;
  TextSearch search(platform, 4);
  ASSERT_TRUE(search.Start(file));
  EXPECT_EQ(search.Search(file, "Tag"), SearchResult::kReadError);
}

}  // namespace
}  // namespace veltrane
