#include "engine/index_place.h"

#include <optional>

#include "engine/system_text.h"

namespace veltrane {

namespace {

// Why the run's output `named`, to be written in the directory `full` (a
// full path ending in the separator), may not go there; `noun` names it.
std::string PlaceProblem(Platform& platform, const PathRules& rules, const std::string& named,
                         const std::string& noun, const std::string& full,
                         const std::string& source_root, const std::string& mirror_root) {
  const char sep = rules.Separator();
  struct Root {
    const std::string& path;
    const char* what;
    std::string why;
  };
  const Root roots[] = {{source_root, "the source", "the run would collect its own " + noun},
                        {mirror_root, "the mirror",
                         "the " + noun + " would stand there as a file no source accounts for"}};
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

// Whether `full` names a device where Windows keeps device names: a
// device ("\\.\aux", as some systems make "aux" full), or an element that
// is one of the reserved names, with or without an extension ("nul.txt"
// and "COM1" open devices in every folder), which a program that reaches
// it as a plain name leaves as a folder or file no other program removes.
bool NamesDevice(const Platform& platform, const PathRules& rules, const std::string& full) {
  if (!platform.Style().drive_colon) return false;
  const char sep = rules.Separator();
  if (full.size() > 4 && full[0] == sep && full[1] == sep && full[2] == '.' && full[3] == sep) {
    return true;
  }
  static constexpr const char* kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  std::size_t start = 0;
  while (start < full.size()) {
    std::size_t end = full.find(sep, start);
    if (end == std::string::npos) end = full.size();
    std::string base = full.substr(start, end - start);
    base = base.substr(0, base.find('.'));
    while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.pop_back();
    for (char& c : base) c = AsciiUpper(c);
    for (const char* device : kDevices) {
      if (base == device) return true;
    }
    if (base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
        base[3] >= '0' && base[3] <= '9') {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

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
  if (!rules.EndsWithSeparator(full)) full += rules.Separator();
  if (NamesDevice(platform, rules, full)) return named + " names a device, not a directory";
  return PlaceProblem(platform, rules, named, "index", full, source_root, mirror_root);
}

std::string ReportPlaceProblem(Platform& platform, const PathRules& rules, const std::string& file,
                               const std::string& source_root, const std::string& mirror_root) {
  const std::string named = "the report \"" + rules.Shown(file) + "\"";
  std::string full;
  if (!platform.FullPath(file, full)) {
    return named + " cannot be made a full path: " + SysText(platform, platform.LastError());
  }
  if (NamesDevice(platform, rules, full)) return named + " names a device, not a file";
  // What stands there and is no plain file (a pipe, a device, a folder)
  // is refused; a link is replaced itself, as ever, never what it leads to.
  FileFacts facts;
  if (platform.EntryExists(full) && !platform.Facts(full, facts) &&
      platform.LastError() == kErrorNotRegularFile) {
    return named + " is not a plain file, and is not replaced";
  }
  return PlaceProblem(platform, rules, named, "report", rules.DirWithSeparator(full), source_root,
                      mirror_root);
}

}  // namespace veltrane
