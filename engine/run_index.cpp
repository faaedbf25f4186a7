#include "engine/run_index.h"

#include <algorithm>

#include "engine/own_temporaries.h"
#include "engine/run_settings.h"
#include "engine/system_text.h"

namespace veltrane {

std::string RunIndex::Path() const {
  std::string path = dir_;
  if (!rules_.EndsWithSeparator(path)) path += rules_.Separator();
  return path + CollectionIndex::FileName(key_);
}

void RunIndex::Begin(const IndexKey& key) {
  key_ = key;
  use_ = IndexUse{};
  on_ = !dir_.empty() && !key.tag.empty();
  use_.on = on_;
  // Before anything is listed: what changes from here on is not older
  // than the recording.
  const std::int64_t now = platform_.ClockNow();
  previous_.Begin(now);
  next_.Begin(now);
  if (!on_) return;
  // An index is small; anything much larger is no index of ours.
  constexpr std::size_t kMostBytes = 256u << 20;
  constexpr std::size_t kChunk = 64 * 1024;
  auto file = platform_.OpenRead(Path(), ShareMode::kRead);
  if (!file) return;
  // Room for the whole file at once where its size is known: memory
  // grown in steps is touched, and copied, more than once.
  const std::uint64_t hint = file->SizeHint();
  std::string bytes;
  if (hint < kMostBytes) bytes.reserve(static_cast<std::size_t>(hint) + 1);
  // A disk file gives fewer bytes than asked only at its end, so one read
  // into room a byte larger than the file ends it; asking once more would
  // grow, and copy, the whole text only to be told so.
  std::size_t want = 0;
  std::size_t got = 0;
  do {
    const std::size_t at = bytes.size();
    want = std::max(kChunk, bytes.capacity() - at);
    bytes.resize(at + want);
    if (!file->Read(bytes.data() + at, want, got)) got = 0;
    bytes.resize(at + got);
  } while (got == want && bytes.size() <= kMostBytes);
  use_.ignored = previous_.Load(bytes, key_, now, version_);
}

std::optional<Examination> RunIndex::Recall(const std::string& path, const FileFacts& facts) const {
  if (!on_) return std::nullopt;
  return Answer(Relative(path), facts);
}

std::optional<Examination> RunIndex::RecallAsking(const std::string& path, FileFacts& facts) const {
  if (!on_) return std::nullopt;
  const std::string_view relative = Relative(path);
  if (!facts.known) {
    if (!previous_.Has(relative)) return std::nullopt;
    platform_.Facts(path, facts);
  }
  return Answer(relative, facts);
}

std::optional<Examination> RunIndex::Answer(std::string_view relative,
                                            const FileFacts& facts) const {
  const std::optional<bool> tagged = previous_.Recall(relative, facts);
  if (!tagged) return std::nullopt;
  Examination recalled;
  recalled.outcome = *tagged ? Examination::Outcome::kFound : Examination::Outcome::kNotFound;
  recalled.facts = facts;
  recalled.recalled = true;
  return recalled;
}

void RunIndex::Record(const std::string& path, const Examination& result, bool tagged) {
  if (!on_) return;
  ++(result.recalled ? use_.recalled : use_.examined);
  // A recalled answer was recorded safely before the run before began, so
  // it is safely older than this run too.
  if (result.recalled && next_.Keep(previous_, Relative(path))) return;
  next_.Record(Relative(path), result.facts, tagged);
}

void RunIndex::Finish(bool dry_run, const RunSettings& settings, const GiveWay& give_way) {
  // A dry run makes nothing, and a run that ended early never gets here:
  // what it did not finish is not recorded.
  if (!on_ || dry_run) return;
  const std::string path = Path();
  const std::string bytes = next_.Serialize(key_, version_);
  use_.removed = SweepOwnTemporaries(platform_, rules_, dir_, settings);
  if (!platform_.CreateDirectories(dir_) || !platform_.WriteComplete(path, bytes, give_way)) {
    use_.problem = "cannot write the index \"" + rules_.Shown(path) +
                   "\": " + SysText(platform_, platform_.LastError());
    return;
  }
  use_.bytes = bytes.size();
}

}  // namespace veltrane
