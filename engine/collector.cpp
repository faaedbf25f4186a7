#include "engine/collector.h"

#include "engine/index_place.h"
#include "engine/log_forms.h"

namespace veltrane {

Collector::Collector(Platform& platform, RunHost& host)
    : platform_(platform),
      host_(host),
      rules_(platform),
      copy_(platform, host, rules_),
      index_(platform, rules_),
      walk_(platform, host, rules_, copy_, index_) {
  // The walk's copies, too, fail for want of descriptors only as they
  // would without workers.
  copy_.SetDescriptorsFreed([this] { return walk_.YieldDescriptors(); });
}

void Collector::SetSettings(const RunSettings& settings) {
  settings_ = settings;
  walk_.Start(settings_);
  copy_.Start(settings_);
}

std::string Collector::FullSource(const std::string& typed) {
  // A relative source would put the mirror at the root of the drive, and
  // "src\." would put it inside the source: work from the full path, which
  // is also what the system makes of trailing blanks and dots.
  std::string source;
  if (typed.empty() || !platform_.FullPath(typed, source)) source = typed;
  return source;
}

std::string Collector::MirrorRootOf(const std::string& source) const {
  const char sep = rules_.Separator();
  return rules_.DirPart(rules_.DirPart(source)) + sep + "labz" + sep;
}

bool Collector::SourceRoots(std::string& source, std::string& mirror) {
  // A source that does not exist is the run's to report, whatever else
  // was given.
  source = FullSource(host_.SourceText());
  const std::uint32_t attributes = platform_.Attributes(source);
  if (attributes == kInvalidAttributes || (attributes & kAttrDirectory) == 0) return false;
  if (!rules_.EndsWithSeparator(source)) source += rules_.Separator();
  mirror = MirrorRootOf(source);
  return true;
}

std::string Collector::IndexDirectoryProblem() {
  std::string source, mirror;
  if (index_dir_.empty() || !SourceRoots(source, mirror)) return {};
  std::string full;
  return IndexPlaceProblem(platform_, rules_, index_dir_, source, mirror, full);
}

std::string Collector::ReportProblem(const std::string& report) {
  std::string source, mirror;
  if (!SourceRoots(source, mirror)) return {};
  return ReportPlaceProblem(platform_, rules_, report, source, mirror);
}

RunOutcome Collector::Button2Click() {
  const std::string typed = host_.SourceText();
  std::string source = FullSource(typed);
  const std::uint32_t attributes = platform_.Attributes(source);
  if (attributes == kInvalidAttributes || (attributes & kAttrDirectory) == 0) {
    host_.AppendLog(LogLine(log_form::kSourceMissing, {rules_.Shown(typed)}));
    return RunOutcome::kSourceMissing;
  }

  host_.SetGoEnabled(false);
  try {
    RunSettings settings;
    settings.FileExtList = host_.ExtListText();
    settings.TagText = host_.TagBoxText();

    const char sep = rules_.Separator();
    if (!rules_.EndsWithSeparator(source)) source += sep;
    if (source != typed) host_.SetSourceText(source);

    settings.SourceRoot = source;
    settings.MirrorRoot = MirrorRootOf(source);
    SetSettings(settings);
    std::string index_dir;
    if (!index_dir_.empty() &&
        !IndexPlaceProblem(platform_, rules_, index_dir_, source, settings.MirrorRoot, index_dir)
             .empty()) {
      index_dir.clear();
    }
    index_.SetDirectory(index_dir, index_version_);
    index_.Begin(IndexKey{settings_.SourceRoot, settings_.TagText, settings_.FileExtList});

    ScanFolder(settings_.SourceRoot);
    copy_.SweepMirror();
    index_.Finish(copy_.IsDryRun(), settings_, [this] { host_.PumpEvents(); });
    for (const std::string& path : index_.Use().removed) {
      host_.AppendLog(LogLine(log_form::kRemovedInterruptedWrite, {rules_.Shown(path)}));
    }

    host_.AppendLog(LogLine(log_form::kSavedTo, {rules_.Shown(settings_.MirrorRoot)}));
    host_.AppendLog(LogLine(log_form::kDone));
    host_.SetStatus("");
  } catch (...) {
    // The run is over either way; leaving Go! disabled would force a restart.
    host_.SetGoEnabled(true);
    throw;
  }
  host_.SetGoEnabled(true);
  return RunOutcome::kCompleted;
}

void Collector::CopyToMirror(const std::string& dir, const std::string& name) {
  copy_.Copy(dir, name, walk_.Siblings(dir), Examination{});
}

}  // namespace veltrane
