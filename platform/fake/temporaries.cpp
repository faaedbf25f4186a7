// The fake's own temporaries: a file written whole, and the removal of
// what an interrupted run left, refused where a live copy holds it.

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>

#include "platform/fake/fake_platform.h"
#include "platform/temporary_name.h"

namespace veltrane {

bool FakePlatform::WriteComplete(const std::string& path, const std::string& content,
                                 const std::function<void()>& give_way) {
  // Whole or not at all: a stop before the file is published leaves none.
  if (give_way) give_way();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto parts = Components(Resolve(path));
    parts.pop_back();
    const auto it = nodes_.find(Key(parts));
    if (it == nodes_.end() || !it->second.dir) return Fail(kErrorPathNotFound);
    if (const Node* there = Find(path); there && there->dir) return Fail(kErrorAccessDenied);
  }
  AddFile(path, content);
  return true;
}

bool FakePlatform::RemoveTemporary(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto parts = Components(Resolve(path));
  const std::string key = Key(parts);
  auto it = nodes_.find(key);
  if (it == nodes_.end()) return Fail(kErrorFileNotFound);
  const Node& node = it->second;
  if (!IsOwnTemporaryName(node.name) || !node.link.empty() || node.dir ||
      node.kind != EntryKind::kFile || (node.attributes & kAttrReadOnly) != 0) {
    return Fail(kErrorNotOwnTemporary);
  }
  if (held_.count(key)) return Fail(kErrorTemporaryInUse);
  parts.pop_back();
  auto& siblings = nodes_[Key(parts)].children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), key), siblings.end());
  nodes_.erase(it);
  ++temporaries_removed_;
  return true;
}

void FakePlatform::HoldTemporary(const std::string& path) { held_.insert(Key(path)); }

}  // namespace veltrane
