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

bool FakePlatform::CopyExamined(const std::string& from, const std::string& to,
                                const std::function<void()>& give_way, const CopySource& source) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++copies_attempted_;
  if (Resolve(to).size() >= kMaxPath) return Fail(kErrorFilenameTooLong);
  auto parts = Components(Resolve(to));
  const std::string name = parts.back();
  parts.pop_back();
  const std::string key = Key(Resolve(to));
  // An existing target is refused before anything of the source is read.
  if (nodes_.count(key)) return Fail(kErrorFileExists);
  auto* examined = dynamic_cast<MemoryFile*>(source.file);
  // The examination's open file holds one descriptor already.
  if (!DescriptorsLeft(examined ? 1 : 2)) return false;
  auto fault = copy_faults_.find(key);
  if (fault != copy_faults_.end()) return Fail(fault->second);
  if (auto then = TakeHook(on_copy_, from)) {
    lock.unlock();
    then();
    lock.lock();
  }
  // What the copy reads: the examined file as it is now, or what the name
  // leads to.
  auto now = [&](std::string& bytes, FileFacts& facts) {
    if (examined) {
      // A file no name leads to any more was removed or replaced, which
      // changes its change time on every real system.
      const Node* node = BySerial(examined->Serial());
      if (!node) return Fail(kErrorSourceChanged);
      bytes = node->bytes;
      facts = FactsOf(*node);
      return true;
    }
    const Node* node = Find(from);
    if (!node || node->dir) return Fail(node ? kErrorSourceIsDirectory : kErrorFileNotFound);
    if (node->kind != EntryKind::kFile) return Fail(kErrorNotRegularFile);
    bytes = node->bytes;
    facts = FactsOf(*node);
    return true;
  };
  std::string bytes;
  FileFacts before;
  if (!now(bytes, before)) return false;
  if (!SameFacts(source.examined, before)) return Fail(kErrorSourceChanged);
  auto parent = nodes_.find(Key(parts));
  if (parent == nodes_.end() || !parent->second.dir) return Fail(kErrorPathNotFound);
  // Gives way between 64 KiB chunks, as a real copy does between its own;
  // a throw leaves nothing behind.
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  const std::size_t pauses = bytes.empty() ? 0 : (bytes.size() - 1) / kChunk;
  auto during = TakeHook(during_copy_, from);
  if ((give_way && pauses > 0) || during) {
    lock.unlock();
    if (give_way) {
      for (std::size_t i = 0; i < pauses; ++i) give_way();
    }
    if (during) during();
    lock.lock();
    if (nodes_.count(key)) return Fail(kErrorFileExists);
    parent = nodes_.find(Key(parts));
    if (parent == nodes_.end()) return Fail(kErrorPathNotFound);
  }
  // Only a source that held still while it was read is published.
  std::string after_bytes;
  FileFacts after;
  if (!now(after_bytes, after) || !SameFacts(before, after)) return Fail(kErrorSourceChanged);
  Node copy{name, false, kAttrArchive};
  if (const Node* node = examined ? BySerial(examined->Serial()) : Find(from)) copy = *node;
  copy.name = name;
  copy.bytes = std::move(bytes);
  NewNode(key, copy);
  parent->second.children.push_back(key);
  return true;
}

bool FakePlatform::EntryExists(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return nodes_.count(Key(Resolve(path))) != 0;
}

}  // namespace veltrane
