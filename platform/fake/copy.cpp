// The fake's copy that never overwrites: refused where anything stands,
// giving way between chunks as a real one does.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "platform/fake/fake_platform.h"
#include "platform/fake/support.h"

namespace veltrane {

using fake::kErrorFilenameTooLong;
using fake::kMaxPath;

bool FakePlatform::CopyNoOverwrite(const std::string& from, const std::string& to,
                                   const std::function<void()>& give_way) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++copies_attempted_;
  if (Resolve(to).size() >= kMaxPath) return Fail(kErrorFilenameTooLong);
  auto parts = Components(Resolve(to));
  const std::string name = parts.back();
  parts.pop_back();
  const std::string key = Key(Resolve(to));
  // An existing target is refused before anything of the source is read.
  if (nodes_.count(key)) return Fail(kErrorFileExists);
  if (!DescriptorsLeft(2)) return false;
  auto fault = copy_faults_.find(key);
  if (fault != copy_faults_.end()) return Fail(fault->second);
  const Node* source = Find(from);
  if (!source || source->dir) return Fail(source ? kErrorSourceIsDirectory : kErrorFileNotFound);
  if (source->kind != EntryKind::kFile) return Fail(kErrorNotRegularFile);
  auto parent = nodes_.find(Key(parts));
  if (parent == nodes_.end() || !parent->second.dir) return Fail(kErrorPathNotFound);
  Node copy = *source;
  copy.name = name;
  // Gives way between 64 KiB chunks, as a real copy does between its own;
  // a throw leaves nothing behind.
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  const std::size_t pauses = copy.bytes.empty() ? 0 : (copy.bytes.size() - 1) / kChunk;
  if (give_way && pauses > 0) {
    lock.unlock();
    for (std::size_t i = 0; i < pauses; ++i) give_way();
    lock.lock();
    if (nodes_.count(key)) return Fail(kErrorFileExists);
    parent = nodes_.find(Key(parts));
    if (parent == nodes_.end()) return Fail(kErrorPathNotFound);
  }
  NewNode(key, copy);
  parent->second.children.push_back(key);
  return true;
}

bool FakePlatform::EntryExists(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return nodes_.count(Key(Resolve(path))) != 0;
}

}  // namespace veltrane
