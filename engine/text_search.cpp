#include "engine/text_search.h"

#include <algorithm>

namespace veltrane {

bool HasUtf16Mark(const char* bytes, std::size_t count) {
  return count >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xFE;
}

TextSearch::TextSearch(Platform& platform, std::size_t chunk)
    : platform_(platform), chunk_(std::max<std::size_t>(chunk, 2)) {}

bool TextSearch::Fill(InputFile& file) {
  const std::size_t at = raw_.size();
  raw_.resize(at + chunk_);
  std::size_t got = 0;
  const bool ok = file.Read(raw_.data() + at, chunk_, got);
  raw_.resize(at + got);
  at_end_ = !ok || got < chunk_;
  return ok;
}

bool TextSearch::Start(InputFile& file) {
  raw_.clear();
  text_.clear();
  at_end_ = false;
  if (!Fill(file)) return false;
  utf16_ = HasUtf16Mark(raw_.data(), raw_.size());
  return true;
}

bool TextSearch::ReadRest(InputFile& file, std::string& raw) {
  while (!at_end_) {
    if (!Fill(file)) return false;
  }
  raw.swap(raw_);
  raw_.clear();
  return true;
}

SearchResult TextSearch::Search(InputFile& file, std::string_view tag,
                                const std::atomic<bool>* cancel) {
  cancel_ = cancel;
  if (tag.empty()) return SearchResult::kNotFound;
  return utf16_ ? SearchUtf16(file, tag) : SearchAnsi(file, tag);
}

SearchResult TextSearch::SearchAnsi(InputFile& file, std::string_view tag) {
  // raw_ holds what is carried over (no zero byte in it) and then the bytes
  // not yet looked at.
  std::size_t unchecked = 0;
  for (;;) {
    const std::size_t zero = raw_.find('\0', unchecked);
    const bool last = at_end_ || zero != std::string::npos;
    if (zero != std::string::npos) raw_.resize(zero);
    if (std::string_view(raw_).find(tag) != std::string_view::npos) return SearchResult::kFound;
    if (last || Cancelled()) return SearchResult::kNotFound;
    // Keep the marker's length less one, so a marker split between chunks
    // is found in the next round.
    const std::size_t keep = std::min(raw_.size(), tag.size() - 1);
    raw_.erase(0, raw_.size() - keep);
    unchecked = raw_.size();
    if (!Fill(file)) return SearchResult::kReadError;
  }
}

SearchResult TextSearch::SearchUtf16(InputFile& file, std::string_view tag) {
  std::size_t start = 2;  // past the mark
  for (;;) {
    std::size_t count = (raw_.size() - start) / 2;
    units_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      units_[i] = static_cast<char16_t>(static_cast<unsigned char>(raw_[start + 2 * i]) |
                                        (static_cast<unsigned char>(raw_[start + 2 * i + 1]) << 8));
    }
    // A high surrogate at the end of a chunk waits for its partner; at the
    // end of the file it is converted alone, as the whole text would be.
    if (!at_end_ && count > 0 && units_[count - 1] >= 0xD800 && units_[count - 1] <= 0xDBFF) {
      --count;
    }
    text_ += platform_.FromUtf16(units_.data(), count);
    if (std::string_view(text_).find(tag) != std::string_view::npos) return SearchResult::kFound;
    if (at_end_ || Cancelled()) return SearchResult::kNotFound;  // a final odd byte is dropped
    raw_.erase(0, start + 2 * count);
    start = 0;
    const std::size_t keep = std::min(text_.size(), tag.size() - 1);
    text_.erase(0, text_.size() - keep);
    if (!Fill(file)) return SearchResult::kReadError;
  }
}

}  // namespace veltrane
