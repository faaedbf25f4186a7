#pragma once
// What every file of interest held when a completed run last examined it,
// beside what the system said of the file then, so that a re-run opens
// only what may have changed. One index serves one collection: the source,
// the marker and the extension list it was made for, and the program that
// made it; any other is ignored, as is one that is damaged or cut short.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace veltrane {

// What an index is made for.
struct IndexKey {
  std::string source;  // the full source path
  std::string tag;
  std::string ext_list;
};

class CollectionIndex {
 public:
  // How far apart two writes may be and still leave the same last-write
  // time: the coarsest file system's step (FAT's two seconds). A file
  // written this close to the moment its answer was recorded may have
  // changed again without its times showing it.
  static constexpr std::int64_t kTimestampStep = 2'000'000'000;

  // Why a loaded index was not used; kNone when it was, or when there was
  // none to load.
  enum class Ignored { kNone, kDamaged, kForeign, kOtherVersion, kClockWentBack };

  // The file that holds the index of `key`: a name of its own per key.
  static std::string FileName(const IndexKey& key);
  static const char* Why(Ignored why);

  // An empty index whose answers are recorded at `now` (the system's clock
  // as the run begins, before anything is listed).
  void Begin(std::int64_t now);
  // Takes the index in `bytes` if it is whole and was made for `key` by
  // `version` before `now`; otherwise stays empty and says why.
  Ignored Load(std::string_view bytes, const IndexKey& key, std::int64_t now,
               std::string_view version);

  // The recorded answer (true: it held the marker) for the file at
  // `relative` (below the source), when `now` are the very facts recorded
  // with it and they were recorded safely after the file's last change.
  std::optional<bool> Recall(std::string_view relative, const FileFacts& now) const;
  // Whether an answer is held for the file whose path below the source is
  // `relative_dir` followed by `name`.
  bool Has(std::string_view relative_dir, std::string_view name = {}) const {
    return Find(relative_dir, name) != nullptr;
  }
  // Records an answer found from the file's bytes, or recalled, for the
  // next run. A file changed too close to the recording moment is left out:
  // it is examined again next time.
  void Record(std::string_view relative, const FileFacts& facts, bool tagged);

  // Records again the answer `previous` holds for `relative`, whose facts
  // are unchanged; false when it holds none. A re-run keeps nearly every
  // answer, so it refers to them rather than copying each: the memory a
  // copy would take costs more to touch than the file's recall saves.
  // `previous` must outlive this index.
  bool Keep(const CollectionIndex& previous, std::string_view relative);

  std::string Serialize(const IndexKey& key, std::string_view version) const;
  // Answers held: loaded, or recorded since Begin.
  std::size_t Size() const { return order_.size(); }

 private:
  // A run asks tens of thousands of paths, on several threads: the paths
  // lie back to back in one block, and a table of positions finds them,
  // with no allocation per file.
  struct Entry {
    std::uint32_t path_at = 0;
    std::uint32_t path_size = 0;
    FileFacts facts;
    bool tagged = false;
  };
  std::string_view PathOf(const Entry& entry) const {
    return std::string_view(paths_).substr(entry.path_at, entry.path_size);
  }
  void Add(std::string_view relative, const FileFacts& facts, bool tagged);
  const Entry* Find(std::string_view first, std::string_view second) const;
  // Makes the table of positions for what is held (only a loaded index is
  // asked, so only Load makes one); false when a path is held twice.
  bool MakeTable();

  // The record `item` of order_ stands for.
  const Entry& EntryOf(std::uint32_t item) const {
    return (item & kKept) != 0 ? kept_->records_[item & ~kKept] : records_[item];
  }
  const CollectionIndex& HolderOf(std::uint32_t item) const {
    return (item & kKept) != 0 ? *kept_ : *this;
  }
  static constexpr std::uint32_t kKept = 0x80000000u;

  std::int64_t recorded_at_ = 0;
  std::string paths_;
  std::vector<Entry> records_;  // those of its own, loaded or recorded
  // Every answer in the order recorded or loaded: a number in records_, or
  // with kKept one in kept_'s.
  std::vector<std::uint32_t> order_;
  const CollectionIndex* kept_ = nullptr;
  std::uint32_t last_kept_ = 0;       // where the next kept answer likely is
  std::vector<std::uint32_t> table_;  // record number + 1 per slot; 0: free
};

}  // namespace veltrane
