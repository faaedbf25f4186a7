#include "engine/tree_walk.h"

#include <algorithm>
#include <thread>

#include "engine/log_forms.h"

namespace veltrane {

namespace {

// Chunks read (1.6 MiB) or short waits for a worker (a quarter second)
// after which a file is shown in the status bar while it is searched,
// sampled or not: a file that takes this long may take seconds.
constexpr int kPiecesBeforeShown = 25;

bool IsBuildName(const std::string& name) {
  static constexpr char kBuild[] = "BUILD";
  if (name.size() != sizeof(kBuild) - 1) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (AsciiUpper(name[i]) != kBuild[i]) return false;
  }
  return true;
}

}  // namespace

TreeWalk::TreeWalk(Platform& platform, MainWindowPort& host, const PathRules& rules,
                   MirrorCopy& copy, RunIndex& index)
    : platform_(platform),
      host_(host),
      rules_(rules),
      examiner_(platform),
      copy_(copy),
      index_(index) {}

void TreeWalk::Start(const RunSettings& settings) {
  settings_ = settings;
  mirror_key_ = rules_.ComparisonKey(settings_.MirrorRoot);
  mirror_id_.reset();
}

bool TreeWalk::IsOfInterest(const std::string& name) const {
  const std::size_t dot = rules_.LastOf(name, '.');
  if (dot == std::string::npos) return false;
  const std::string_view ext = std::string_view(name).substr(dot);
  return settings_.FileExtList.find(ext) != std::string::npos;
}

void TreeWalk::PassOver(const std::string& path, const std::string& reason) {
  // After the lines of every copy queued before it.
  if (copy_stage_) copy_stage_->Drain();
  host_.AppendLog(reason.empty()
                      ? LogLine(log_form::kPassedOverNoReason, {rules_.Shown(path)})
                      : LogLine(log_form::kPassedOver, {rules_.Shown(path), rules_.Shown(reason)}));
  observer_->PassedOver(path, reason);
}

void TreeWalk::ScanFolder(const std::string& dir) {
  AskMirrorIdentity();
  // A source inside its own mirror would have its copies collected as
  // sources, and copies written among them.
  if (auto mirror = InsideMirror(dir)) {
    PassOver(dir, LogLine(log_form::kInsideMirror, {rules_.Shown(*mirror)}));
    return;
  }
  frames_.clear();
  frames_.push_back(Frame{dir});
  walk_thread_ = std::this_thread::get_id();
  facts_wanted_ = {};
  if (index_.On()) {
    facts_wanted_ = [this](const std::string& listed, const DirEntry& entry) {
      return WantsFacts(listed, entry);
    };
  }
  if (read_ahead_threads_ != 0) {
    work_ahead_ = std::make_unique<WorkAhead>(
        platform_, read_ahead_threads_,
        [this](const std::string& listed, Listing& listing, std::vector<WorkAhead::Job>& jobs) {
          Plan(listed, listing, jobs);
        },
        [this](const WorkAhead::Job& job, FileExaminer& examiner, const std::atomic<bool>* cancel,
               const GiveWay& give_way) { return Answer(job, examiner, cancel, give_way); },
        [this] { host_.PumpEvents(); }, facts_wanted_);
  }
  // Copies off the run's thread pay where the walk has workers, and where
  // the files examined may wait open for their copies beside theirs: under
  // a low descriptor limit they are made as the walk goes, as without
  // workers, so that they fail where those would.
  if (work_ahead_ && platform_.FilesToKeepOpen() >= 2 * CopyStage::kMostQueued) {
    copy_stage_ = std::make_unique<CopyStage>(
        copy_, host_, *observer_, [this] { host_.PumpEvents(); },
        [this](const CopyStage::Job& job, MirrorCopy::Result copied, bool walking) {
          CopyDelivered(job.dir, job.name, copied, walking);
        },
        [this] { return work_ahead_ && work_ahead_->YieldDescriptors(); });
  }
  // The copier and the workers stop with the walk, whether it ends or an
  // error ends it; the copier first, which may ask the workers to yield.
  struct EndOfWalk {
    TreeWalk& walk;
    ~EndOfWalk() {
      walk.copy_stage_.reset();
      if (walk.work_ahead_) walk.workers_used_ = walk.work_ahead_->Workers();
      walk.work_ahead_.reset();
      walk.frames_.clear();
    }
  } end_of_walk{*this};
  WalkAndDeliver(dir);
}

void TreeWalk::WalkAndDeliver(const std::string& dir) {
  if (!copy_stage_) {
    Walk(dir, TakeListing(dir));
    return;
  }
  try {
    Walk(dir, TakeListing(dir));
    copy_stage_->Drain();
  } catch (const RunStopped&) {
    // Stopped at its next step: the copy under way too.
    copy_stage_->Stop();
    throw;
  } catch (...) {
    // Whatever ends the run comes after the copies queued before it.
    try {
      copy_stage_->Drain();
    } catch (...) {
      copy_stage_->Stop();
      throw;
    }
    throw;
  }
}

bool TreeWalk::YieldDescriptors() {
  if (copy_stage_ && std::this_thread::get_id() != walk_thread_) {
    return copy_stage_->YieldForCopier();
  }
  return work_ahead_ && work_ahead_->YieldDescriptors();
}

bool TreeWalk::WantsFacts(const std::string& dir, const DirEntry& entry) const {
  return entry.name_error == 0 && rules_.IsPlainName(entry.name) && IsOfInterest(entry.name) &&
         !settings_.TagText.empty() && index_.Knows(dir, entry.name);
}

void TreeWalk::Plan(const std::string& dir, Listing& listing,
                    std::vector<WorkAhead::Job>& jobs) const {
  // Only what the walk will surely reach: a file of interest, and a
  // directory that is no link, no "build" and not the mirror. The walk
  // itself settles everything else. Planned on the walk's thread, a large
  // listing gives way as the walk does; a worker's planning holds nothing.
  const bool on_walk = std::this_thread::get_id() == walk_thread_;
  std::size_t planned = 0;
  for (DirEntry& entry : listing.entries) {
    if (on_walk && ++planned % kEntriesBetweenGiveWays == 0) host_.PumpEvents();
    if (entry.name_error != 0 || entry.name == "." || entry.name == ".." ||
        !rules_.IsPlainName(entry.name)) {
      continue;
    }
    if (entry.kind == EntryKind::kFile && IsOfInterest(entry.name) && !settings_.TagText.empty()) {
      // Asked here, where the directory was just read, the facts go with
      // the listing; a file the index answers then needs no work of its
      // own, and the walk takes the answer from its entry.
      std::string path = dir + entry.name;
      if (index_.RecallAsking(path, entry.facts)) continue;
      jobs.push_back({std::move(path), false, entry.facts});
    } else if (entry.kind == EntryKind::kDirectory && !IsBuildName(entry.name)) {
      const std::string sub = dir + entry.name + rules_.Separator();
      if (!IsMirrorDir(sub)) jobs.push_back({sub, true, {}});
    }
  }
}

Listing TreeWalk::TakeListing(const std::string& dir) {
  // The whole listing is read before anything below it is opened, so a
  // deep tree holds one listing open at a time, not one per level.
  return work_ahead_ ? work_ahead_->TakeListing(dir, examiner_, [this] { host_.PumpEvents(); })
                     : ListWhole(platform_, dir, facts_wanted_, [this] { host_.PumpEvents(); });
}

void TreeWalk::Walk(const std::string& dir, const Listing& listing) {
  if (!listing.opened) {
    PassOver(dir, SysText(listing.code));
    return;
  }
  const std::vector<DirEntry>& entries = listing.entries;
  const std::uint32_t listing_error = listing.code;
  frames_.back().entries = &entries;
  // One path for every entry in turn: a directory's names are short, and
  // its buffer is made once.
  std::string path;
  for (const DirEntry& entry : entries) {
    if (entry.name != "." && entry.name != "..") {
      path.assign(dir).append(entry.name);
      bool link = false;
      switch (Classify(path, entry, link)) {
        case Kind::kDirectory:
          EnterDirectory(path, entry.name, link);
          break;
        case Kind::kFile:
          observer_->FileListed();
          if (IsOfInterest(entry.name)) ExamineFile(dir, entry.name, path, entry.facts);
          break;
        case Kind::kPassedOver:
          break;
      }
    }
    host_.PumpEvents();
  }
  if (listing_error != 0) PassOver(dir, SysText(listing_error));
}

TreeWalk::Kind TreeWalk::Classify(const std::string& path, const DirEntry& entry, bool& link) {
  if (entry.name_error != 0 || !rules_.IsPlainName(entry.name)) {
    // Joined into a path, such a name would reach another entry or none,
    // or lead out of the tree. Only what the walk would have examined is
    // named: a directory, or a file of interest.
    const bool file = entry.kind == EntryKind::kFile || entry.kind == EntryKind::kOther;
    if (!file || IsOfInterest(entry.name)) {
      PassOver(path, SysText(entry.name_error != 0 ? entry.name_error : kErrorInvalidName));
    }
    return Kind::kPassedOver;
  }
  switch (entry.kind) {
    case EntryKind::kDirectory:
      return Kind::kDirectory;
    case EntryKind::kFile:
      return Kind::kFile;
    case EntryKind::kOther:
      // A pipe, socket or device: opening one may block or have effects.
      if (IsOfInterest(entry.name)) PassOver(path, LogLine(log_form::kNotADiskFile));
      return Kind::kPassedOver;
    case EntryKind::kLink:
    case EntryKind::kUnknown:
      break;
  }
  // Only a link (or an entry the listing says nothing of) is asked about
  // by path, and only such an entry can lead back into the walk.
  link = true;
  const std::uint32_t attributes = platform_.Attributes(path);
  if (attributes == kInvalidAttributes) {
    PassOver(path, SysText(platform_.LastError()));
    return Kind::kPassedOver;
  }
  return (attributes & kAttrDirectory) != 0 ? Kind::kDirectory : Kind::kFile;
}

void TreeWalk::EnterDirectory(const std::string& path, const std::string& name, bool link) {
  if (IsBuildName(name)) return;
  const std::string sub = path + rules_.Separator();
  // A mirror inside the source tree must not be walked, or every run would
  // copy the previous run's copies one level deeper.
  if (IsMirrorDir(sub)) return;
  // Ordinary directories cannot close a loop, but below a link any of
  // them may be one already on the walk path, or the mirror. The mirror
  // may also be reached without a link the walk sees (the mirror's own
  // name a link into the source, a mount): every directory is compared
  // with it, once it exists.
  const bool via_link = link || frames_.back().via_link;
  std::optional<std::string> target;
  if (via_link) target = LoopTarget(sub);
  if (!target) {
    frames_.push_back(Frame{sub, via_link});
    Listing listing = TakeListing(sub);
    // Asked of what was listed, which a worker may have listed already.
    if (via_link || !IsTheMirror(sub, listing)) {
      Walk(sub, listing);
      frames_.pop_back();
      if (work_ahead_) work_ahead_->Leave(sub, std::move(listing));
      return;
    }
    frames_.pop_back();
    target = settings_.MirrorRoot;
  }
  if (work_ahead_) work_ahead_->Forget(sub);
  PassOver(path, LogLine(log_form::kLeadsBackTo, {*target}));
}

void TreeWalk::ExamineFile(const std::string& dir, const std::string& name, const std::string& path,
                           const FileFacts& listed) {
  // What the copier finished meanwhile, told as the walk goes.
  if (copy_stage_) copy_stage_->Deliver();
  // A file the index answers had no work planned: not a take the work
  // ahead counts.
  std::optional<Examination> answer = index_.Recall(path, listed);
  if (!answer) {
    // One reference captured, so the function holds it without allocating.
    struct {
      TreeWalk& walk;
      const std::string& path;
      int pieces = 0;
    } shown{*this, path};
    const GiveWay give_way = [&shown] {
      // A file that takes long is shown while it is searched.
      if (++shown.pieces == kPiecesBeforeShown) {
        shown.walk.host_.SetStatus(shown.walk.rules_.Shown(shown.path));
      }
      shown.walk.host_.PumpEvents();
    };
    answer = work_ahead_ ? work_ahead_->TakeFile(path, listed, examiner_, give_way)
                         : Answer({path, false, listed}, examiner_, nullptr, give_way);
  }
  Examination& result = *answer;

  switch (result.outcome) {
    case Examination::Outcome::kFound:
    case Examination::Outcome::kNotFound:
      break;
    case Examination::Outcome::kReadFailed:
      RaiseFileError("Cannot read file", path, result.code);
    case Examination::Outcome::kOpenFailed: {
      if (result.code == kErrorNotRegularFile) {
        PassOver(path, LogLine(log_form::kNotADiskFile));
        return;
      }
      // The listing may be older than the file system: what the entry is
      // now, asked by path, decides, as it would have had the walk asked
      // first.
      const std::uint32_t attributes = platform_.Attributes(path);
      if (attributes == kInvalidAttributes) {
        PassOver(path, SysText(platform_.LastError()));
        return;
      }
      if ((attributes & kAttrDirectory) != 0) {
        EnterDirectory(path, name, true);
        return;
      }
      RaiseFileError("Cannot open file", path, result.code);
    }
  }
  const bool tagged = result.outcome == Examination::Outcome::kFound;
  index_.Record(path, result, tagged);
  if (copy_stage_ && !copy_stage_->Idle()) {
    // The report's records in the walk's order: after the copies before it.
    copy_stage_->After([this, path, tagged] { observer_->FileExamined(path, tagged); });
  } else {
    observer_->FileExamined(path, tagged);
  }
  if (platform_.RandomDigit() == 0) host_.SetStatus(rules_.Shown(path));
  if (!tagged) return;
  if (copy_stage_) {
    copy_stage_->Queue(
        CopyStage::Job{dir, name, MirrorCopy::SweepSiblings(Siblings(dir)), std::move(result)});
    return;
  }
  CopyDelivered(dir, name, copy_.Copy(dir, name, Siblings(dir), result), true);
}

void TreeWalk::CopyDelivered(const std::string& dir, const std::string& name,
                             MirrorCopy::Result copied, bool walking) {
  // The first copy makes the mirror: from then on every directory entered
  // is compared with it.
  AskMirrorIdentity();
  if (copied == MirrorCopy::Result::kSourceIsDirectory && walking) {
    // A worker read the file before it became a directory; the walk's own
    // answer now is the directory. From the copier, it is entered when
    // its copy is delivered, wherever the walk is by then.
    EnterDirectory(dir + name, name, true);
  }
}

Examination TreeWalk::Answer(const WorkAhead::Job& job, FileExaminer& examiner,
                             const std::atomic<bool>* cancel, const GiveWay& give_way) {
  FileFacts facts = job.facts;
  // Asked before the file is read: a change made while it is read shows in
  // its facts next time.
  if (auto recalled = index_.RecallAsking(job.path, facts)) return *recalled;
  Examination result = examiner.Examine(job.path, settings_.TagText, cancel, give_way);
  if (facts.known) result.facts = facts;
  // Only what is answered ahead of the walk can be told to stop, a
  // worker's or the walk's own while it waits for one: such a file waits
  // for its copy, and holds its descriptor meanwhile.
  if (result.file && cancel != nullptr) HoldAhead(result);
  return result;
}

void TreeWalk::HoldAhead(Examination& result) {
  // A worker's tagged file waits for the walk open, so that its copy reads
  // what was examined; only as many at once as the system lets files be
  // held ahead. Past that the copy opens it again, and the facts the open
  // gives must be the examination's.
  if (held_ahead_.fetch_add(1) >= platform_.FilesToKeepOpen()) {
    held_ahead_.fetch_sub(1);
    result.file.reset();
    return;
  }
  std::shared_ptr<InputFile> inner = std::move(result.file);
  InputFile* const file = inner.get();
  result.file = std::shared_ptr<InputFile>(file, [inner, this](InputFile*) mutable {
    inner.reset();
    held_ahead_.fetch_sub(1);
  });
}

const std::vector<DirEntry>* TreeWalk::Siblings(const std::string& dir) const {
  return !frames_.empty() && frames_.back().dir == dir ? frames_.back().entries : nullptr;
}

void TreeWalk::RaiseFileError(const char* what, const std::string& path, std::uint32_t code) {
  std::string message = std::string(what) + " \"" + rules_.Shown(path) + "\"";
  const std::string reason = SysText(code);
  if (!reason.empty()) message += ": " + reason;
  throw FileError(message, path, reason);
}

}  // namespace veltrane
