#include "engine/text_search.h"

#include <algorithm>
#include <cstring>

#include "engine/marker_find.h"

namespace veltrane {

bool HasUtf16Mark(const char* bytes, std::size_t count) {
  return count >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xFE;
}

char* ByteBuffer::Extend(std::size_t count) {
  if (begin_ + size_ + count > capacity_) {
    // The first time with a page more, for the bytes each chunk keeps from
    // the last: so the buffer grows once, to a chunk and a page.
    const std::size_t wanted = begin_ + size_ + count + (capacity_ == 0 ? kAlign : 0);
    const std::size_t capacity = (std::max(wanted, capacity_ * 2) + kAlign - 1) / kAlign * kAlign;
    std::unique_ptr<char[], Free> bigger(new (std::align_val_t{kAlign}) char[capacity]);
    if (size_ > 0) std::memcpy(bigger.get() + begin_, data(), size_);
    storage_ = std::move(bigger);
    capacity_ = capacity;
  }
  return data() + size_;
}

void ByteBuffer::KeepLast(std::size_t count) {
  if (count > size_) count = size_;
  const std::size_t begin = (count + kAlign - 1) / kAlign * kAlign - count;
  std::memmove(storage_.get() + begin, data() + size_ - count, count);
  begin_ = begin;
  size_ = count;
}

TextSearch::TextSearch(Platform& platform, std::size_t chunk)
    : platform_(platform), chunk_(std::max<std::size_t>(chunk, 2)) {}

bool TextSearch::Fill(InputFile& file) {
  const std::size_t at = raw_.size();
  char* into = raw_.Extend(chunk_);
  std::size_t got = 0;
  const bool ok = file.Read(into, chunk_, got);
  raw_.Resize(at + got);
  at_end_ = !ok || got < chunk_;
  return ok;
}

bool TextSearch::FillNext(InputFile& file) {
  if (give_way_ != nullptr && *give_way_) (*give_way_)();
  return Fill(file);
}

bool TextSearch::Holds(std::string_view text) const { return HoldsMarker(text, tag_); }

bool TextSearch::Start(InputFile& file) {
  raw_.Clear();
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
  raw.assign(raw_.data(), raw_.size());
  raw_.Clear();
  return true;
}

SearchResult TextSearch::Search(InputFile& file, std::string_view tag,
                                const std::atomic<bool>* cancel, const GiveWay& give_way) {
  cancel_ = cancel;
  give_way_ = &give_way;
  if (tag.empty()) return SearchResult::kNotFound;
  if (tag != tag_) tag_ = tag;
  // An ANSI text is searched line by line, and no line holds a break: such
  // a marker is found in a UTF-16 text alone, whatever the file's size.
  const SearchResult result = utf16_ ? SearchUtf16(file, tag)
                              : tag.find_first_of("\r\n") != std::string_view::npos
                                  ? SearchResult::kNotFound
                                  : SearchAnsi(file, tag);
  give_way_ = nullptr;
  return result;
}

SearchResult TextSearch::SearchAnsi(InputFile& file, std::string_view tag) {
  // raw_ holds what is carried over (no zero byte in it) and then the bytes
  // not yet looked at.
  std::size_t unchecked = 0;
  for (;;) {
    const void* zero = std::memchr(raw_.data() + unchecked, '\0', raw_.size() - unchecked);
    const bool last = at_end_ || zero != nullptr;
    if (zero != nullptr)
      raw_.Resize(static_cast<std::size_t>(static_cast<const char*>(zero) - raw_.data()));
    if (Holds(raw_.view())) return SearchResult::kFound;
    if (last || Cancelled()) return SearchResult::kNotFound;
    // Keep the marker's length less one, so a marker split between chunks
    // is found in the next round.
    raw_.KeepLast(tag.size() - 1);
    unchecked = raw_.size();
    if (!FillNext(file)) return SearchResult::kReadError;
  }
}

SearchResult TextSearch::SearchUtf16(InputFile& file, std::string_view tag) {
  std::size_t start = 2;  // past the mark
  for (;;) {
    std::size_t count = (raw_.size() - start) / 2;
    units_.resize(count);
    const char* bytes = raw_.data() + start;
    for (std::size_t i = 0; i < count; ++i) {
      units_[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    // A high surrogate at the end of a chunk waits for its partner; at the
    // end of the file it is converted alone, as the whole text would be.
    if (!at_end_ && count > 0 && units_[count - 1] >= 0xD800 && units_[count - 1] <= 0xDBFF) {
      --count;
    }
    text_ += platform_.FromUtf16(units_.data(), count);
    if (Holds(text_)) return SearchResult::kFound;
    if (at_end_ || Cancelled()) return SearchResult::kNotFound;  // a final odd byte is dropped
    raw_.KeepLast(raw_.size() - (start + 2 * count));
    start = 0;
    const std::size_t keep = std::min(text_.size(), tag.size() - 1);
    text_.erase(0, text_.size() - keep);
    if (!FillNext(file)) return SearchResult::kReadError;
  }
}

}  // namespace veltrane
