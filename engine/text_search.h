#pragma once
// The marker search over one open file, in fixed-size chunks, so memory does
// not grow with the file. Gives exactly the answer that loading the whole
// text and searching it would give.

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "engine/give_way.h"
#include "platform/platform.h"

namespace veltrane {

enum class SearchResult { kFound, kNotFound, kReadError };

// True when the first two bytes are the UTF-16 little-endian mark FF FE.
bool HasUtf16Mark(const char* bytes, std::size_t count);

// Bytes read and not yet searched through: grown once, never cleared to
// zeros, so a chunk costs its read and nothing more. Every read lands on a
// page boundary, the bytes kept from the last chunk just before it: the
// system copies into an aligned buffer several times faster.
class ByteBuffer {
 public:
  static constexpr std::size_t kAlign = 4096;

  char* data() { return storage_.get() + begin_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {storage_.get() + begin_, size_}; }
  // Makes room for `count` more bytes after the end and gives their start.
  char* Extend(std::size_t count);
  void Resize(std::size_t size) { size_ = size; }
  // Keeps only the last `count` bytes, ending on a page boundary.
  void KeepLast(std::size_t count);
  void Clear() { begin_ = size_ = 0; }

 private:
  struct Free {
    void operator()(char* p) const { ::operator delete[](p, std::align_val_t{kAlign}); }
  };
  std::unique_ptr<char[], Free> storage_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;  // where the bytes held start in storage_
  std::size_t size_ = 0;
};

class TextSearch {
 public:
  static constexpr std::size_t kDefaultChunk = std::size_t{1} << 16;

  explicit TextSearch(Platform& platform, std::size_t chunk = kDefaultChunk);

  // Reads the first chunk of a freshly opened file; false on a read error.
  bool Start(InputFile& file);
  std::size_t Chunk() const { return chunk_; }
  // After Start: the file begins with the UTF-16 little-endian mark.
  bool Utf16() const { return utf16_; }

  // After Start: searches the file for `tag`. An ANSI text ends at its
  // first zero byte, and is split into lines, so a marker with a line break
  // is found in it nowhere; a UTF-16 text is converted to the narrow code page
  // chunk by chunk, never splitting a surrogate pair, with a final odd byte
  // dropped. An empty tag is found nowhere. Once `cancel` is set, the
  // search stops between chunks and answers kNotFound. `give_way` is called
  // before every chunk after the first.
  SearchResult Search(InputFile& file, std::string_view tag,
                      const std::atomic<bool>* cancel = nullptr, const GiveWay& give_way = {});

  // After Start: reads the rest of the file; `raw` then holds all its bytes,
  // the mark included.
  bool ReadRest(InputFile& file, std::string& raw);

 private:
  // Appends one chunk to `raw_`. Disk files give short reads only at their
  // end, so a short read ends the file without another call.
  bool Fill(InputFile& file);
  // Gives way, then reads the next chunk.
  bool FillNext(InputFile& file);
  SearchResult SearchAnsi(InputFile& file, std::string_view tag);
  SearchResult SearchUtf16(InputFile& file, std::string_view tag);
  bool Cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }
  bool Holds(std::string_view text) const;

  Platform& platform_;
  std::size_t chunk_;
  const std::atomic<bool>* cancel_ = nullptr;
  const GiveWay* give_way_ = nullptr;
  bool utf16_ = false;
  bool at_end_ = false;
  ByteBuffer raw_;        // bytes read, reused from file to file
  std::string tag_;       // the marker searched for
  std::string text_;      // converted text of a UTF-16 file, with the carry
  std::u16string units_;  // code units of one UTF-16 chunk
};

}  // namespace veltrane
