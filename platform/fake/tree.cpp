// The tree a test builds in the fake, what it asks of it afterwards, and
// the faults it switches on by path.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake/fake_platform.h"

namespace veltrane {

// Follows links in every component, the last included. Null covers an empty path, too many links
// and a missing node alike. The pointer leads into nodes_, so use it only while the tree cannot
// change.
FakePlatform::Node* FakePlatform::Find(const std::string& path) {
  const auto key = RealKey(path);
  if (!key) return nullptr;
  auto it = nodes_.find(*key);
  return it == nodes_.end() ? nullptr : &it->second;
}

const FakePlatform::Node* FakePlatform::Find(const std::string& path) const {
  const auto key = RealKey(path);
  if (!key) return nullptr;
  auto it = nodes_.find(*key);
  return it == nodes_.end() ? nullptr : &it->second;
}

// Assigning over an existing key replaces the whole node and gives it a new serial, so a file
// added again at the same path counts as a different file.
FakePlatform::Node& FakePlatform::NewNode(const std::string& key, Node node) {
  node.serial = next_serial_++;
  node.write_time = clock_;
  node.change_time = clock_;
  Node& made = nodes_[key] = std::move(node);
  return made;
}

void FakePlatform::AddDir(const std::string& path, std::uint32_t attributes) {
  std::lock_guard<std::mutex> lock(mutex_);
  MakeDirs(Components(Resolve(path)), attributes | kAttrDirectory);
}

// The path must resolve to at least one component, since back() and pop_back() need one.
void FakePlatform::AddLeaf(const std::string& path, Node node) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto parts = Components(Resolve(path));
  node.name = parts.back();
  parts.pop_back();
  MakeDirs(parts, kAttrDirectory);
  const std::string parent = Key(parts);
  parts.push_back(node.name);
  const std::string key = Key(parts);
  // Must come before NewNode, which creates the key. A replaced entry keeps its old place among
  // its siblings and is not listed twice.
  if (nodes_.find(key) == nodes_.end()) nodes_[parent].children.push_back(key);
  NewNode(key, std::move(node));
}

void FakePlatform::AddFile(const std::string& path, const std::string& bytes,
                           std::uint32_t attributes) {
  AddLeaf(path, Node{"", false, attributes & ~kAttrDirectory, bytes});
}

// The target is kept as text and resolved at each lookup, so it may be added after the link or not
// exist at all.
void FakePlatform::AddLink(const std::string& path, const std::string& target) {
  Node link{"", false, kAttrDirectory};
  link.link = target;
  AddLeaf(path, std::move(link));
}

// Changes the node in place and keeps its serial, so an open file still finds it through BySerial.
// AddFile on the same path would make a new node instead.
void FakePlatform::Rewrite(const std::string& path, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Node* node = Find(path); node && !node->dir) {
    node->bytes = bytes;
    node->write_time = clock_;
    node->change_time = clock_;
  }
}

void FakePlatform::SetWriteTime(const std::string& path, std::int64_t time) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Node* node = Find(path); node && !node->dir) {
    node->write_time = time;
    // The change time takes the clock, not the given time, so a write time that was set back still
    // leaves a trace.
    node->change_time = clock_;
  }
}

// Looks up by Key, without following links, so on a link it changes the link's own node. An
// unknown path is ignored.
void FakePlatform::SetKind(const std::string& path, EntryKind kind) {
  if (auto it = nodes_.find(Key(path)); it != nodes_.end()) it->second.kind = kind;
}

// Only what a listing shows changes; the node keeps its name and key, so paths still need the real
// name.
void FakePlatform::SetListedName(const std::string& path, const std::string& shown) {
  if (auto it = nodes_.find(Key(path)); it != nodes_.end()) it->second.listed_name = shown;
}

void FakePlatform::Remove(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto parts = Components(Resolve(path));
  const std::string key = Key(parts);
  parts.pop_back();
  auto& siblings = nodes_[Key(parts)].children;
  // The key leaves the parent's children as well, or the next listing would look up a node that is
  // gone.
  siblings.erase(std::remove(siblings.begin(), siblings.end(), key), siblings.end());
  nodes_.erase(key);
}

void FakePlatform::SetNameError(const std::string& path, std::uint32_t code) {
  if (auto it = nodes_.find(Key(path)); it != nodes_.end()) it->second.name_error = code;
}

std::optional<std::string> FakePlatform::FileContent(const std::string& path) const {
  // Asked by tests while the run's copier changes the tree.
  std::lock_guard<std::mutex> lock(mutex_);
  const Node* node = Find(path);
  // An empty file gives an empty string, so only nullopt means there is no such file.
  if (!node || node->dir) return std::nullopt;
  return node->bytes;
}

bool FakePlatform::IsDir(const std::string& path) const {
  // Asked by tests while the run's copier changes the tree.
  std::lock_guard<std::mutex> lock(mutex_);
  const Node* node = Find(path);
  return node && node->dir;
}

// Gives paths relative to dir, depth first in the order entries were added. With a directory a
// holding x, then a file y, the result is a\x and y where the separator is a backslash.
// Directories themselves are not reported.
std::vector<std::string> FakePlatform::FilesBelow(const std::string& dir) const {
  // Asked by tests while the run's copier changes the tree.
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> files;
  const Node* top = Find(dir);
  if (!top || !top->dir) return files;
  std::function<void(const Node&, const std::string&)> visit = [&](const Node& node,
                                                                   const std::string& rel) {
    for (const auto& key : node.children) {
      const Node& child = nodes_.at(key);
      // Skipping links keeps a link to a parent directory from making the walk endless.
      if (!child.link.empty()) continue;
      const std::string path = rel.empty() ? child.name : rel + style_.separator + child.name;
      if (child.dir) {
        visit(child, path);
      } else {
        files.push_back(path);
      }
    }
  };
  visit(*top, "");
  return files;
}

void FakePlatform::FailAttributes(const std::string& path) { attribute_faults_[Key(path)] = true; }
void FakePlatform::FailOpen(const std::string& path, std::uint32_t code,
                            std::optional<ShareMode> share) {
  open_faults_[Key(path)] = {code, share};
}
void FakePlatform::FailRead(const std::string& path, std::uint32_t code) {
  read_faults_[Key(path)] = code;
}
void FakePlatform::FailCreateDirectory(const std::string& path, std::uint32_t code) {
  mkdir_faults_[Key(path)] = code;
}
void FakePlatform::FailCopyTo(const std::string& path, std::uint32_t code) {
  copy_faults_[Key(path)] = code;
}
// With after at -1 the listing fails to open, at 0 its first Next fails, and at 3 three entries
// come first.
void FakePlatform::FailList(const std::string& dir, std::uint32_t code, int after) {
  list_faults_[Key(dir)] = {code, after};
}

// One hook is kept per path; a second call replaces the first.
void FakePlatform::OnOpen(const std::string& path, std::function<void()> then) {
  on_open_[Key(path)] = std::move(then);
}
void FakePlatform::OnCopy(const std::string& path, std::function<void()> then) {
  on_copy_[Key(path)] = std::move(then);
}
void FakePlatform::DuringCopy(const std::string& path, std::function<void()> then) {
  during_copy_[Key(path)] = std::move(then);
}

// Takes no lock itself. Removing the hook before it runs makes it fire once and lets it plant
// another for the same path. The result is empty when none was set, so test it before calling.
std::function<void()> FakePlatform::TakeHook(std::map<std::string, std::function<void()>>& hooks,
                                             const std::string& path) {
  std::function<void()> then;
  if (auto it = hooks.find(Key(path)); it != hooks.end()) {
    then = std::move(it->second);
    hooks.erase(it);
  }
  return then;
}

// Walks all nodes, as they are keyed by path and not by serial. Directories and links are passed
// over, so their serials give null.
const FakePlatform::Node* FakePlatform::BySerial(std::uint64_t serial) const {
  for (const auto& [key, node] : nodes_) {
    if (!node.dir && node.link.empty() && node.serial == serial) return &node;
  }
  return nullptr;
}

}  // namespace veltrane
