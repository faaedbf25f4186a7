#pragma once
// The index as one run uses it: read as the run begins, asked for each file
// of interest (also by the read-ahead workers), added to as answers are
// taken, and written whole when the run completes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/collection_index.h"
#include "engine/file_examiner.h"
#include "engine/give_way.h"
#include "engine/paths.h"
#include "platform/platform.h"

namespace veltrane {

struct RunSettings;

// What the index did in the last run.
struct IndexUse {
  bool on = false;  // an index directory was given
  CollectionIndex::Ignored ignored = CollectionIndex::Ignored::kNone;
  int recalled = 0;       // files of interest answered without being opened
  int examined = 0;       // files of interest opened and searched
  std::size_t bytes = 0;  // of the index written at the end; 0: none written
  std::string problem;    // why it could not be written, if so
  // What interrupted writes of indexes left in the index directory and
  // the run removed, by path.
  std::vector<std::string> removed;
};

class RunIndex {
 public:
  RunIndex(Platform& platform, const PathRules& rules) : platform_(platform), rules_(rules) {}

  // Where the index of each collection is kept; empty: none.
  void SetDirectory(std::string dir, std::string version) {
    dir_ = std::move(dir);
    version_ = std::move(version);
  }

  // Reads the index of the collection `key` (its source ending in the
  // separator), as the run begins.
  void Begin(const IndexKey& key);
  bool On() const { return on_; }

  // Whether the index holds an answer for the file `name` in the directory
  // `dir` at all.
  bool Knows(const std::string& dir, const std::string& name) const {
    return on_ && previous_.Has(Relative(dir), name);
  }
  // The recorded answer for the file at `path` when `facts` are the very
  // facts recorded with it: an examination that opened nothing.
  std::optional<Examination> Recall(const std::string& path, const FileFacts& facts) const;
  // The same, first asking the system for the facts where `facts` are
  // unknown and the index holds an answer for the file at all (a file it
  // does not know gets them from its open).
  std::optional<Examination> RecallAsking(const std::string& path, FileFacts& facts) const;
  // Takes the answer the run used for the file at `path` into the index
  // it will write.
  void Record(const std::string& path, const Examination& result, bool tagged);
  // Writes the index of a completed run (never of a dry run) of
  // `settings`, first removing what interrupted writes left in its
  // directory. `give_way` is called while it is written; when it throws,
  // no index is published and the exception passes on.
  void Finish(bool dry_run, const RunSettings& settings, const GiveWay& give_way);

  const IndexUse& Use() const { return use_; }

 private:
  std::string_view Relative(const std::string& path) const {
    return std::string_view(path).substr(key_.source.size());
  }
  std::optional<Examination> Answer(std::string_view relative, const FileFacts& facts) const;
  std::string Path() const;

  Platform& platform_;
  const PathRules& rules_;
  std::string dir_;
  std::string version_;
  IndexKey key_;
  bool on_ = false;
  CollectionIndex previous_;  // read by workers: unchanged during a run
  CollectionIndex next_;
  IndexUse use_;
};

}  // namespace veltrane
