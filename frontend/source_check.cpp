#include "frontend/source_check.h"

namespace veltrane {
namespace {

constexpr const char* kMirrorName = "labz";

std::string WithSeparator(const PathRules& rules, const std::string& path) {
  return rules.EndsWithSeparator(path) ? path : path + rules.Separator();
}

}  // namespace

std::string WithoutQuotes(const std::string& typed) {
  if (typed.size() >= 2 && typed.front() == '"' && typed.back() == '"') {
    return typed.substr(1, typed.size() - 2);
  }
  return typed;
}

bool IsDriveRoot(const PathRules& rules, const std::string& full) {
  // Only a root keeps its separator as its own directory part ("D:\", "\").
  const std::string dir = WithSeparator(rules, full);
  return rules.DirPart(dir) == dir;
}

bool IsInMirrorTree(const PathRules& rules, const std::string& full) {
  const std::string mirror_key = rules.ComparisonKey(kMirrorName);
  std::string path = WithSeparator(rules, full);
  path.pop_back();
  while (!path.empty()) {
    const std::string parent = rules.DirWithSeparator(path);
    if (rules.ComparisonKey(path.substr(parent.size())) == mirror_key) return true;
    const std::string up = rules.DirPart(path);
    // At a root (its separator kept) or a bare name: nothing above.
    if (up.empty() || up == path || rules.EndsWithSeparator(up)) return false;
    path = up;
  }
  return false;
}

bool IsBareDrive(const std::string& typed) {
  if (typed.size() != 2 || typed[1] != ':') return false;
  const char letter = typed[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

bool IsLinkIntoMirror(Platform& platform, const PathRules& rules, const std::string& full) {
  std::string path = WithSeparator(rules, full);
  path.pop_back();
  while (!path.empty()) {
    const std::string parent = rules.DirWithSeparator(path);
    // At a root (its separator kept) or a bare name: no mirror beside it.
    if (parent.empty() || parent.size() >= path.size()) return false;
    FileId here;
    FileId mirror;
    if (platform.Identity(path, here) && platform.Identity(parent + kMirrorName, mirror) &&
        here == mirror) {
      return true;
    }
    const std::string up = rules.DirPart(path);
    if (up.empty() || up == path || rules.EndsWithSeparator(up)) return false;
    path = up;
  }
  return false;
}

}  // namespace veltrane
