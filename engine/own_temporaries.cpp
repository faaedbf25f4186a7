#include "engine/own_temporaries.h"

#include "engine/run_settings.h"
#include "engine/work_ahead.h"
#include "platform/temporary_name.h"

namespace veltrane {

bool MayBeOwnTemporary(const DirEntry& entry) {
  return entry.name_error == 0 && IsOwnTemporaryName(entry.name) &&
         (entry.kind == EntryKind::kFile || entry.kind == EntryKind::kUnknown);
}

std::vector<std::string> SweepOwnTemporaries(Platform& platform, const PathRules& rules,
                                             const std::string& dir, const RunSettings& settings) {
  std::vector<std::string> removed;
  std::string full;
  if (dir.empty() || !platform.FullPath(dir, full)) return removed;
  if (!rules.EndsWithSeparator(full)) full += rules.Separator();
  if (rules.IsWithin(full, settings.SourceRoot) || rules.IsWithin(full, settings.MirrorRoot)) {
    return removed;
  }
  for (const DirEntry& entry : ListWhole(platform, full).entries) {
    if (!MayBeOwnTemporary(entry)) continue;
    const std::string path = full + entry.name;
    // Another run's live write, or a look-alike, stays; so does what the
    // system will not let go: the next run tries again.
    if (platform.RemoveTemporary(path)) removed.push_back(path);
  }
  return removed;
}

}  // namespace veltrane
