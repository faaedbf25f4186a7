// Reading the fake's files, and what it says of an entry: its attributes,
// its identity, its facts; and the descriptors open files and listings
// hold.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/fake/fake_platform.h"
#include "platform/fake/support.h"

namespace veltrane {

using fake::kErrorFilenameTooLong;
using fake::kMaxPath;
using fake::t_last_error;

// A planted fault fails each call, even at the end of the file. Without one, reaching the end is a
// success with got at 0. pos_ moves only by what was copied, so the subtraction cannot wrap: with
// 10 bytes and pos_ at 8, asking for 4 gives 2, then 0.
bool MemoryFile::Read(char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  if (read_fault_) {
    t_last_error = *read_fault_;
    return false;
  }
  got = std::min(size, bytes_.size() - pos_);
  std::copy_n(bytes_.data() + pos_, got, buffer);
  pos_ += got;
  return true;
}

FileFacts FakePlatform::FactsOf(const Node& node) {
  FileFacts facts;
  facts.known = true;
  facts.size = node.bytes.size();
  facts.write_time = node.write_time;
  facts.change_time = node.change_time;
  facts.index_low = node.serial;
  return facts;
}

bool FakePlatform::Facts(const std::string& path, FileFacts& facts) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++facts_asked_;
  // Cleared before the lookup, so a caller that ignores a failure sees default facts, not those of
  // an earlier call.
  facts = FileFacts{};
  const Node* node = Find(path);
  if (!node) return Fail(kErrorFileNotFound);
  if (node->dir || node->kind != EntryKind::kFile) return Fail(kErrorNotRegularFile);
  facts = FactsOf(*node);
  return true;
}

std::uint32_t FakePlatform::Attributes(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++attribute_reads_;
  const std::string key = Key(path);
  if (attribute_faults_.count(key)) {
    t_last_error = kErrorAccessDenied;
    return kInvalidAttributes;
  }
  if (Resolve(path).size() >= kMaxPath) {
    t_last_error = kErrorFilenameTooLong;
    return kInvalidAttributes;
  }
  const Node* node = Find(path);
  // The root of a tree without drives has the empty key, so it is reported as not found although
  // Find returns its node.
  if (!node || key.empty()) {
    t_last_error = kErrorFileNotFound;
    return kInvalidAttributes;
  }
  return node->attributes;
}

bool FakePlatform::Identity(const std::string& path, FileId& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Node* node = Find(path);
  if (!node) return Fail(kErrorFileNotFound);
  id = FileId{0, 0, node->serial};
  return true;
}

std::unique_ptr<InputFile> FakePlatform::OpenRead(const std::string& path, ShareMode share) {
  std::unique_ptr<InputFile> file = OpenLocked(path, share);
  if (file) {
    std::function<void()> then;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (auto it = on_open_.find(Key(path)); it != on_open_.end()) {
        // Taken out under the lock but run after it is released, because a hook may call methods
        // that lock mutex_ themselves. Being erased first, it runs for one successful open only.
        then = std::move(it->second);
        on_open_.erase(it);
      }
    }
    if (then) then();
  }
  return file;
}

std::unique_ptr<InputFile> FakePlatform::OpenLocked(const std::string& path, ShareMode share) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++opens_;
  const std::string key = Key(path);
  auto fault = open_faults_.find(key);
  if (fault != open_faults_.end() && (!fault->second.second || *fault->second.second == share)) {
    Fail(fault->second.first);
    return nullptr;
  }
  if (Resolve(path).size() >= kMaxPath) {
    Fail(kErrorFilenameTooLong);
    return nullptr;
  }
  const Node* node = Find(path);
  if (!node) {
    Fail(kErrorFileNotFound);
    return nullptr;
  }
  if (node->dir) {
    Fail(kErrorAccessDenied);
    return nullptr;
  }
  if (node->kind != EntryKind::kFile) {
    Fail(kErrorNotRegularFile);
    return nullptr;
  }
  // Asked last, so a missing or unsuitable file reports its own error even when no descriptor is
  // left.
  if (!DescriptorsLeft(1)) return nullptr;
  std::optional<std::uint32_t> read_fault;
  if (auto r = read_faults_.find(key); r != read_faults_.end()) read_fault = r->second;
  ++open_files_;
  // The callback locks mutex_, which is not recursive, so it must not run on a thread that already
  // holds it.
  auto file = std::make_unique<MemoryFile>(node->bytes, read_fault, FactsOf(*node), [this] {
    std::lock_guard<std::mutex> closing(mutex_);
    --open_files_;
  });
  // Captures the serial, not the node's address, as the node may be erased while the file is open.
  // After Rewrite it gives the new facts; after a removal or a replacement by AddFile it returns
  // false.
  file->SetNow([this, serial = node->serial](FileFacts& facts) {
    std::lock_guard<std::mutex> asking(mutex_);
    const Node* now = BySerial(serial);
    if (now) facts = FactsOf(*now);
    return now != nullptr;
  });
  return file;
}

bool FakePlatform::DescriptorsLeft(int more) {
  if (descriptor_limit_ < 0 || open_files_ + open_listings_ + more <= descriptor_limit_) {
    return true;
  }
  return Fail(kErrorTooManyOpenFiles);
}

}  // namespace veltrane
