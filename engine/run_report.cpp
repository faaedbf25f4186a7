/*
 * Turns the events of a run into a list of records and a set of counts, then settles after the run
 * what could not be decided during it. While the walk goes on, each event adds its record at once,
 * and mirror paths that a source accounts for are remembered as comparison keys. Finish must come
 * after those events: it rewrites the refused records in place from a comparison of both files,
 * and only then walks the mirror, where a file whose key was not remembered may be an orphan. Both
 * steps are left out when no comparison was asked for.
 */
#include "engine/run_report.h"

#include <algorithm>
#include <memory>

#include "engine/system_text.h"
#include "engine/work_ahead.h"
#include "platform/temporary_name.h"

namespace veltrane {

namespace {

constexpr std::size_t kCompareChunk = std::size_t{1} << 16;

// Reads up to `size` bytes in one call: a disk file gives fewer only at
// its end.
bool ReadChunk(InputFile& file, std::string& into, std::size_t size) {
  // The string is sized for a full chunk first and cut to what arrived, so after a failed read its
  // contents mean nothing.
  into.resize(size);
  std::size_t got = 0;
  if (!file.Read(into.data(), size, got)) return false;
  into.resize(got);
  return true;
}

}  // namespace

RunReport::RunReport(Platform& platform, bool compare, bool untagged)
    : platform_(platform), rules_(platform), compare_(compare), untagged_(untagged) {}

void RunReport::FileExamined(const std::string& path, bool tagged) {
  ++counts_.examined;
  // A tagged file gets no record here, as the outcome of its copy brings one.
  if (!tagged && untagged_) records_.push_back({path, "", "not-tagged", ""});
}

void RunReport::Copied(const std::string& from, const std::string& to) {
  ++counts_.copied;
  accounted_.insert(rules_.ComparisonKey(to));
  records_.push_back({from, to, "copied", ""});
}

void RunReport::WouldCopy(const std::string& from, const std::string& to) {
  ++counts_.copied;
  accounted_.insert(rules_.ComparisonKey(to));
  records_.push_back({from, to, "would-copy", ""});
}

// No count changes yet: whether this is identical, stale, failed or just refused is known only in
// Finish.
void RunReport::CopyRefused(const std::string& from, const std::string& to, std::uint32_t code) {
  accounted_.insert(rules_.ComparisonKey(to));
  records_.push_back({from, to, "refused", code != 0 ? SysText(platform_, code) : std::string()});
  // An index stays valid when later records make the vector reallocate, where a pointer or
  // reference would not.
  refused_.push_back(records_.size() - 1);
}

void RunReport::CopyFailed(const std::string& from, const std::string& to, std::uint32_t code) {
  ++counts_.failed;
  accounted_.insert(rules_.ComparisonKey(to));
  // A source that changed gets its own outcome but still counts among the failures.
  records_.push_back({from, to, code == kErrorSourceChanged ? "changed" : "failed",
                      code != 0 ? SysText(platform_, code) : std::string()});
}

void RunReport::PassedOver(const std::string& path, const std::string& reason) {
  ++counts_.failed;
  passed_over_.insert(rules_.ComparisonKey(path));
  records_.push_back({path, "", "passed-over", reason});
}

void RunReport::LeftoverKept(const std::string& path, const std::string& reason) {
  // Remembering the path keeps FindOrphans from recording the same temporary a second time.
  accounted_.insert(rules_.ComparisonKey(path));
  records_.push_back({"", path, "leftover", reason});
}

void RunReport::RunFailed(const std::string& path, const std::string& reason) {
  ++counts_.failed;
  records_.push_back({path, "", "failed", reason});
}

RunReport::Sameness RunReport::Compare(const std::string& from, const std::string& to,
                                       std::string& reason) {
  const std::uint32_t attributes = platform_.Attributes(to);
  if (attributes == kInvalidAttributes || (attributes & kAttrDirectory) != 0) {
    return Sameness::kFailed;  // nothing there to compare: the copy failed
  }
  auto fail = [&](const std::uint32_t code) {
    reason = SysText(platform_, code);
    return Sameness::kFailed;
  };
  // Others may go on writing either file; this only reads.
  auto source = platform_.OpenRead(from, ShareMode::kReadWrite);
  if (!source) return fail(platform_.LastError());
  auto copy = platform_.OpenRead(to, ShareMode::kReadWrite);
  if (!copy) return fail(platform_.LastError());
  // Different sizes settle the matter without reading; equal sizes still need the contents
  // compared.
  if (source->SizeHint() != copy->SizeHint()) return Sameness::kStale;
  for (;;) {
    if (give_way_) give_way_();
    if (!ReadChunk(*source, left_, kCompareChunk)) return fail(platform_.LastError());
    if (!ReadChunk(*copy, right_, kCompareChunk)) return fail(platform_.LastError());
    if (left_ != right_) return Sameness::kStale;
    // The chunks are equal here, so one short chunk means both files ended. A file of 65536 bytes
    // takes a second round, which reads 0 bytes and ends the loop.
    if (left_.size() < kCompareChunk) return Sameness::kIdentical;
  }
}

void RunReport::Finish(const RunSettings& settings, bool completed) {
  for (const std::size_t index : refused_) {
    ReportRecord& record = records_[index];
    if (!compare_) {
      ++counts_.refused;
      continue;
    }
    if (give_way_) give_way_();
    std::string reason;
    switch (Compare(record.source, record.mirror, reason)) {
      case Sameness::kIdentical:
        ++counts_.identical;
        record.outcome = "identical";
        record.reason.clear();
        break;
      case Sameness::kStale:
        ++counts_.stale;
        record.outcome = "stale";
        record.reason.clear();
        break;
      case Sameness::kFailed:
        ++counts_.failed;
        record.outcome = "failed";
        // With no reason from the comparison, the text of the refusal stays in the record.
        if (!reason.empty()) record.reason = reason;
        break;
    }
  }
  refused_.clear();
  // Orphans only mean something once every tagged source has been seen.
  if (compare_ && completed && !settings.MirrorRoot.empty()) {
    FindOrphans(settings.MirrorRoot, settings);
  }
}

bool RunReport::SourcePassedOver(const std::string& mirror_path,
                                 const RunSettings& settings) const {
  if (passed_over_.empty() || settings.SourceRoot.empty()) return false;
  // The path must begin with the mirror root, as those built by FindOrphans do. With roots /s/ and
  // /m/labz/, /m/labz/a/b.c becomes /s/a/b.c; the loop then tries that, /s/a/ and /s/a, and stops
  // at /s/.
  std::string source = settings.SourceRoot + mirror_path.substr(settings.MirrorRoot.size());
  // The file itself, then each directory above it up to the source root,
  // named with and without its separator (a directory that could not be
  // listed is named with it, one passed over as a link without).
  while (source.size() > settings.SourceRoot.size()) {
    if (passed_over_.count(rules_.ComparisonKey(source))) return true;
    if (rules_.EndsWithSeparator(source)) {
      source.pop_back();
      if (passed_over_.count(rules_.ComparisonKey(source))) return true;
    }
    source = rules_.DirWithSeparator(source);
  }
  return false;
}

// The directory must end in the separator, since entry names are appended to it directly.
void RunReport::FindOrphans(const std::string& dir, const RunSettings& settings) {
  const Listing listing = ListWhole(platform_, dir);
  if (!listing.opened) return;  // no mirror yet, or one that cannot be read
  for (const DirEntry& entry : listing.entries) {
    if (give_way_) give_way_();
    if (entry.name == "." || entry.name == ".." || entry.name_error != 0) continue;
    if (!rules_.IsPlainName(entry.name)) continue;
    const std::string path = dir + entry.name;
    bool is_dir = entry.kind == EntryKind::kDirectory;
    if (entry.kind == EntryKind::kUnknown) {
      const std::uint32_t attributes = platform_.Attributes(path);
      if (attributes == kInvalidAttributes) continue;
      is_dir = (attributes & kAttrDirectory) != 0;
    } else if (entry.kind == EntryKind::kLink) {
      continue;  // the run makes no links: not one of its copies
    }
    if (is_dir) {
      // The order of these tests matters: an accounted file is dropped before its name is judged,
      // and only what passes every test counts as an orphan. Leftover and unverified files get
      // records but no count.
      FindOrphans(path + rules_.Separator(), settings);
    } else if (accounted_.count(rules_.ComparisonKey(path)) != 0) {
      continue;
    } else if (IsOwnTemporaryName(entry.name)) {
      records_.push_back({"", path, "leftover", ""});
    } else if (SourcePassedOver(path, settings)) {
      records_.push_back({"", path, "unverified", "its source was passed over"});
    } else {
      ++counts_.orphans;
      records_.push_back({"", path, "orphan", ""});
    }
  }
}

}  // namespace veltrane
