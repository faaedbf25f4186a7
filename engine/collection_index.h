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
#include <unordered_map>
#include <utility>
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
  std::optional<bool> Recall(const std::string& relative, const FileFacts& now) const;
  bool Has(const std::string& relative) const { return records_.count(relative) != 0; }
  // Records an answer found from the file's bytes, or recalled, for the
  // next run. A file changed too close to the recording moment is left out:
  // it is examined again next time.
  void Record(const std::string& relative, const FileFacts& facts, bool tagged);

  std::string Serialize(const IndexKey& key, std::string_view version) const;
  // Answers held: loaded, or recorded since Begin.
  std::size_t Size() const { return records_.size() + recorded_.size(); }

 private:
  struct Entry {
    FileFacts facts;
    bool tagged = false;
  };
  std::int64_t recorded_at_ = 0;
  std::unordered_map<std::string, Entry> records_;       // as loaded, for lookups
  std::vector<std::pair<std::string, Entry>> recorded_;  // in the order recorded
};

}  // namespace veltrane
