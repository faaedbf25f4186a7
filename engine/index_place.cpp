#include "engine/index_place.h"

#include <optional>

#include "engine/system_text.h"

namespace veltrane {

std::string IndexPlaceProblem(Platform& platform, const PathRules& rules, const std::string& dir,
                              const std::string& source_root, const std::string& mirror_root,
                              std::string& full) {
  full.clear();
  const std::string named = "the index directory \"" + rules.Shown(dir) + "\"";
  // A drive-relative "Z:" names the current directory of that drive, which
  // only the full path shows.
  if (!platform.FullPath(dir, full)) {
    return named + " cannot be made a full path: " + SysText(platform, platform.LastError());
  }
  const char sep = rules.Separator();
  if (!rules.EndsWithSeparator(full)) full += sep;
  // A name Windows keeps for a device ("aux", "com1") is made full as
  // "\\.\aux": a device, and no directory can be made there.
  if (platform.Style().drive_colon && full.size() > 4 && full[0] == sep && full[1] == sep &&
      full[2] == '.' && full[3] == sep) {
    return named + " names a device, not a directory";
  }
  struct Root {
    const std::string& path;
    const char* what;
    const char* why;
  };
  const Root roots[] = {
      {source_root, "the source", "the run would collect its own index"},
      {mirror_root, "the mirror", "the index would stand there as a file no source accounts for"}};
  auto inside = [&](const Root& root) {
    return named + " lies inside " + root.what + " \"" + rules.Shown(root.path) + "\": " + root.why;
  };
  for (const Root& root : roots) {
    if (rules.IsWithin(full, root.path)) return inside(root);
  }
  // Through a link, the directory may lie in either all the same. What
  // does not exist yet will be made below what does: from the nearest
  // directory that exists, each one above it is asked what it is. Where
  // ".." climbs from where a link leads (POSIX), that finds the directories
  // truly above it; where paths are made full by their text alone
  // (Windows), a link standing on the way to the source or the mirror.
  std::optional<FileId> ids[2];
  for (int i = 0; i < 2; ++i) {
    FileId id;
    if (platform.Identity(roots[i].path, id)) ids[i] = id;
  }
  if (!ids[0] && !ids[1]) return {};
  const bool climbs = !platform.Style().drive_colon;
  std::optional<FileId> last;
  for (std::string at = full; last || !at.empty();) {
    FileId id;
    if (platform.Identity(at, id)) {
      if (last && *last == id) break;  // the root is its own parent
      last = id;
      for (int i = 0; i < 2; ++i) {
        if (ids[i] && *ids[i] == id) return inside(roots[i]);
      }
    } else if (last) {
      break;
    }
    if (last && climbs) {
      at += std::string("..") + sep;
      continue;
    }
    const std::string up = rules.DirWithSeparator(rules.DirPart(at));
    if (up.empty() || up.size() >= at.size()) break;
    at = up;
  }
  return {};
}

}  // namespace veltrane
