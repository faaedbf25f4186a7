#include "engine/mirror_copy.h"

#include <algorithm>
#include <memory>

#include "engine/log_forms.h"
#include "engine/own_temporaries.h"
#include "engine/run_settings.h"
#include "engine/system_text.h"
#include "platform/temporary_name.h"

namespace veltrane {

namespace {

// Deeper than any mirror a run makes: a listing that keeps nesting (a
// file system that reports no kinds and a loop) ends here.
constexpr int kMaxMirrorDepth = 256;

}  // namespace

MirrorCopy::MirrorCopy(Platform& platform, RunHost& host, const PathRules& rules)
    : platform_(platform), host_(host), rules_(rules), log_(&host), give_way_([this] {
        host_.PumpEvents();
      }) {}

void MirrorCopy::Start(const RunSettings& settings) {
  source_root_ = settings.SourceRoot;
  mirror_root_ = settings.MirrorRoot;
  dirs_.clear();
  made_.clear();
  standing_.clear();
}

std::string MirrorCopy::SysText(std::uint32_t code) { return veltrane::SysText(platform_, code); }

bool MirrorCopy::Freed(std::uint32_t code) {
  return platform_.IsOutOfDescriptors(code) && descriptors_freed_ && descriptors_freed_();
}

bool MirrorCopy::MakeTarget(const std::string& target, std::string& made) {
  // From the nearest directory above that this run made or found: each
  // mirror directory then costs one step, not a failing one first for
  // every missing one above it.
  made.clear();
  std::string key = rules_.ComparisonKey(target);
  // Found or made on the way to another: there already.
  if (standing_.count(key) != 0) return true;
  std::vector<std::string> missing;
  std::string standing;
  for (std::string dir = target; dir.size() > mirror_root_.size();) {
    dir = rules_.DirWithSeparator(rules_.DirPart(dir));
    if (dir.size() < mirror_root_.size()) break;
    std::string above = rules_.ComparisonKey(dir);
    if (standing_.count(above) != 0) {
      standing = dir;
      break;
    }
    missing.push_back(std::move(above));
  }
  const bool ok = standing.empty() ? platform_.MakeDirectories(target, made)
                                   : platform_.MakeDirectoriesBelow(standing, target, made);
  if (ok) {
    standing_.insert(std::move(key));
    for (std::string& above : missing) standing_.insert(std::move(above));
  }
  return ok;
}

Listing MirrorCopy::List(const std::string& dir) {
  Listing listing = ListWhole(platform_, dir, {}, give_way_);
  if (!listing.opened && Freed(listing.code)) {
    listing = ListWhole(platform_, dir, {}, give_way_);
  }
  return listing;
}

MirrorCopy::Result MirrorCopy::Copy(const std::string& dir, const std::string& name,
                                    const std::vector<DirEntry>* siblings,
                                    const Examination& examined) {
  // Every directory of the walk is the source root with names appended.
  const std::string rel = dir.substr(std::min(source_root_.size(), dir.size()));
  const std::string target = mirror_root_ + rel;
  const std::string from = dir + name;
  const std::string to = target + name;
  if (dry_run_) {
    DryRun(target, from, to);
    return Result::kDone;
  }
  DirState& state = dirs_[rules_.ComparisonKey(target)];
  bool copied = false;
  std::string made;
  if (!state.made && !MakeTarget(target, made) &&
      !(Freed(platform_.LastError()) && MakeTarget(target, made))) {
    // Tried again by the next copy into it: something may have cleared the way.
  } else {
    state.made = true;
    if (!made.empty()) made_.insert(rules_.ComparisonKey(made));
    if (!state.swept) {
      state.swept = true;
      // A directory just made holds nothing to sweep: on a share, listing
      // it would cost the walk four round trips.
      if (made.empty()) Sweep(target, List(target).entries, dir, siblings);
    }
    // The index's answer, or a file no longer held, is checked against
    // the facts it was answered for.
    const CopySource source{examined.file.get(),
                            examined.opened.known ? examined.opened : examined.facts};
    copied = platform_.CopyExamined(from, to, give_way_, source) ||
             (Freed(platform_.LastError()) && platform_.CopyExamined(from, to, give_way_, source));
  }
  if (copied) {
    observer_->Copied(from, to);
    return Result::kDone;
  }
  const std::uint32_t code = platform_.LastError();
  if (code == kErrorSourceIsDirectory) return Result::kSourceIsDirectory;
  // The file examined was replaced: by a directory, the walk's own answer now.
  if (code == kErrorSourceChanged && examined.file) {
    const std::uint32_t now = platform_.Attributes(from);
    if (now != kInvalidAttributes && (now & kAttrDirectory) != 0) {
      return Result::kSourceIsDirectory;
    }
  }
  if (code == kErrorSourceChanged) {
    log_->AppendLog(LogLine(log_form::kCopyChanged, {rules_.Shown(from), rules_.Shown(to)}));
    observer_->CopyFailed(from, to, code);
    return Result::kDone;
  }
  log_->AppendLog(LogLine(log_form::kCopyFailed, {SysText(code)}));
  log_->AppendLog(LogLine(log_form::kCopyFromTo, {rules_.Shown(from), rules_.Shown(to)}));
  // Only the copy itself refuses; a directory that cannot be made fails.
  if (state.made && platform_.IsTaken(code)) {
    observer_->CopyRefused(from, to, code);
  } else {
    observer_->CopyFailed(from, to, code);
  }
  return Result::kDone;
}

MirrorCopy::Result MirrorCopy::CopyAside(const std::string& dir, const std::string& name,
                                         const std::vector<DirEntry>* siblings,
                                         const Examination& examined, MainWindowPort& log,
                                         RunObserver& observer, const GiveWay& give_way) {
  // Put back however the copy ends: a stop ends it with an exception.
  struct Aside {
    MirrorCopy& copy;
    MainWindowPort* log;
    RunObserver* observer;
    std::function<void()> give_way;
    ~Aside() {
      copy.log_ = log;
      copy.observer_ = observer;
      copy.give_way_ = std::move(give_way);
    }
  } aside{*this, log_, observer_, std::move(give_way_)};
  log_ = &log;
  observer_ = &observer;
  give_way_ = give_way;
  return Copy(dir, name, siblings, examined);
}

std::optional<std::vector<DirEntry>> MirrorCopy::SweepSiblings(
    const std::vector<DirEntry>* siblings) {
  if (!siblings) return std::nullopt;
  std::vector<DirEntry> kept;
  for (const DirEntry& entry : *siblings) {
    if (IsOwnTemporaryName(entry.name)) kept.push_back(entry);
  }
  return kept;
}

void MirrorCopy::DryRun(const std::string& target, const std::string& from, const std::string& to) {
  // The questions the run asks, in its order, with nothing made: can the
  // directory be made, and does an entry stand at the copy's name?
  DirState& state = dirs_[rules_.ComparisonKey(target)];
  if (!state.probed) {
    state.probed = true;
    state.probe_code = platform_.ProbeDirectories(target);
  }
  const std::string shown_from = rules_.Shown(from);
  const std::string shown_to = rules_.Shown(to);
  if (state.probe_code != 0) {
    log_->AppendLog(
        LogLine(log_form::kWouldFail, {SysText(state.probe_code), shown_from, shown_to}));
    observer_->CopyFailed(from, to, state.probe_code);
  } else if (platform_.EntryExists(to)) {
    log_->AppendLog(LogLine(log_form::kExistsAlready, {shown_from, shown_to}));
    observer_->CopyRefused(from, to, 0);
  } else {
    log_->AppendLog(LogLine(log_form::kWouldCopy, {shown_from, shown_to}));
    observer_->WouldCopy(from, to);
  }
}

void MirrorCopy::Sweep(const std::string& target, const std::vector<DirEntry>& entries,
                       const std::string& source, const std::vector<DirEntry>* siblings) {
  std::vector<const DirEntry*> candidates;
  for (const DirEntry& entry : entries) {
    if (MayBeOwnTemporary(entry)) candidates.push_back(&entry);
  }
  if (candidates.empty()) return;

  // A source file may bear such a name: its copy is no leftover.
  Listing listed;
  if (!siblings) {
    listed = List(source);
    if ((!listed.opened || listed.code != 0) && !platform_.IsAbsent(listed.code)) {
      for (const DirEntry* entry : candidates) {
        observer_->LeftoverKept(target + entry->name,
                                "its source directory cannot be listed: " + SysText(listed.code));
      }
      return;
    }
    siblings = &listed.entries;
  }
  for (const DirEntry* entry : candidates) {
    const std::string key = rules_.ComparisonKey(entry->name);
    const bool accounted = std::any_of(siblings->begin(), siblings->end(), [&](const DirEntry& s) {
      return IsOwnTemporaryName(s.name) && rules_.ComparisonKey(s.name) == key;
    });
    if (accounted) continue;
    const std::string path = target + entry->name;
    if (platform_.RemoveTemporary(path) ||
        (Freed(platform_.LastError()) && platform_.RemoveTemporary(path))) {
      log_->AppendLog(LogLine(log_form::kRemovedInterrupted, {rules_.Shown(path)}));
      observer_->LeftoverRemoved(path);
      continue;
    }
    const std::uint32_t code = platform_.LastError();
    // Another run's live copy, or a look-alike that is not the program's.
    if (code == kErrorTemporaryInUse || code == kErrorNotOwnTemporary) continue;
    observer_->LeftoverKept(path, SysText(code));
  }
}

void MirrorCopy::SweepMirror() {
  if (dry_run_ || mirror_root_.empty()) return;
  SweepBelow(mirror_root_, "", 0);
}

void MirrorCopy::SweepBelow(const std::string& target, const std::string& rel, int depth) {
  if (depth > kMaxMirrorDepth) return;
  // Made by this run: only its own copies, or those of a run beside it, are there.
  if (made_.count(rules_.ComparisonKey(target)) != 0) return;
  // What was listed is swept all the same, should the listing be cut short.
  const std::vector<DirEntry> entries = ListWhole(platform_, target, {}, give_way_).entries;
  DirState& state = dirs_[rules_.ComparisonKey(target)];
  if (!state.swept) {
    state.swept = true;
    Sweep(target, entries, source_root_ + rel, nullptr);
  }
  const char sep = rules_.Separator();
  for (const DirEntry& entry : entries) {
    // Only plain directories: a link may lead out of the mirror, or round.
    if (entry.kind != EntryKind::kDirectory || entry.name == "." || entry.name == ".." ||
        entry.name_error != 0 || !rules_.IsPlainName(entry.name)) {
      continue;
    }
    SweepBelow(target + entry.name + sep, rel + entry.name + sep, depth + 1);
    host_.PumpEvents();
  }
}

}  // namespace veltrane
