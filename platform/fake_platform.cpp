/*
 * Keeps a whole file system in memory and answers the platform's calls from it, with faults and
 * hooks that a test plants by path. Paths are made full by Resolve, split by Components and turned
 * into keys of nodes_ by Key; Find also follows links through RealKey. A node lives in nodes_ and
 * its key in the parent's children, and both must change together. Failures go through a
 * per-thread last error, which LastError gives back. Open files and listings work on copies taken
 * when they open, but they return their descriptors to the platform when they close, so it must
 * outlive them.
 */
#include "platform/fake/fake_platform.h"

#include <algorithm>

#include "platform/temporary_name.h"

namespace veltrane {

namespace {

// Per thread, as the system keeps it: read-ahead workers open files while
// the run's thread copies.
thread_local std::uint32_t t_last_error = 0;

// Like the ANSI functions, paths stop at MAX_PATH: a walk that runs away
// into its own output ends there instead of running forever.
constexpr std::size_t kMaxPath = 260;
constexpr std::uint32_t kErrorFilenameTooLong = 206;

// Walks a copy of the entries, so changes to the tree after opening do not disturb it. Only the
// open count is shared with the platform, through references.
class FakeListing : public DirListing {
 public:
  // The entries as they are when the listing opens (read-ahead workers list
  // while the tree may change), with the dots first where `dots`.
  FakeListing(std::vector<DirEntry> entries, std::optional<std::pair<std::uint32_t, int>> fault,
              std::mutex& mutex, int& open_count, int& most_open)
      : entries_(std::move(entries)), fault_(fault), mutex_(mutex), open_count_(open_count) {
    // Relies on List holding the mutex during construction. Locking here as well would deadlock.
    most_open = std::max(most_open, ++open_count_);
  }
  // Unlike the constructor, this runs at a time the caller picks, so it locks for itself. Don't
  // drop a listing while holding the platform's mutex.
  ~FakeListing() override {
    std::lock_guard<std::mutex> lock(mutex_);
    --open_count_;
  }
  FakeListing(const FakeListing&) = delete;
  FakeListing& operator=(const FakeListing&) = delete;

  bool Next(DirEntry& entry) override {
    // Tested before the end of the entries, so a fault set after exactly as many entries as there
    // are still turns the end into an error. With {code, 0} the first call fails.
    if (fault_ && given_ >= fault_->second) {
      error_ = fault_->first;
      return false;
    }
    if (index_ >= entries_.size()) return false;
    ++given_;
    entry = entries_[index_++];
    return true;
  }
  std::uint32_t Error() const override { return error_; }

 private:
  std::vector<DirEntry> entries_;
  std::optional<std::pair<std::uint32_t, int>> fault_;
  std::mutex& mutex_;
  int& open_count_;
  std::size_t index_ = 0;
  int given_ = 0;
  std::uint32_t error_ = 0;
};

}  // namespace

bool MemoryFile::Read(char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  if (read_fault_) {
    t_last_error = *read_fault_;
    return false;
  }
  // At the end this is 0 and the call still succeeds; the caller recognizes the end by got, not by
  // the result. pos_ never passes the size, so the unsigned subtraction holds.
  got = std::min(size, bytes_.size() - pos_);
  std::copy_n(bytes_.data() + pos_, got, buffer);
  pos_ += got;
  return true;
}

FakePlatform::FakePlatform(PathStyle style) : style_(style), draw_([] { return 1; }) {
  // The root has the empty key, which is what Key gives for no components. MakeDirs and AddLeaf
  // hang the first component below it, so it must exist before anything is added.
  NewNode("", Node{"", true, kAttrDirectory});
  cwd_ =
      style_.drive_colon ? std::string("C:") + style_.separator : std::string(1, style_.separator);
  // The texts keep their line breaks, and one has spaces before them; ErrorText hands them out
  // untrimmed.
  texts_[kErrorFileNotFound] = "Fake: the file is not there.\r\n";
  texts_[kErrorPathNotFound] = "Fake: the path is not there.\r\n";
  texts_[kErrorAccessDenied] = "Fake: access is denied.\r\n";
  texts_[kErrorSharingViolation] = "Fake: the file is in use.\r\n";
  texts_[kErrorFileExists] = "Fake: the file exists.  \r\n";
  texts_[kErrorTooManyOpenFiles] = "Fake: too many open files.\r\n";
}

bool FakePlatform::IsLeadByte(unsigned char byte) const {
  return cp936_ && byte >= 0x81 && byte <= 0xFE;
}

std::vector<std::string> FakePlatform::Components(const std::string& path) const {
  std::vector<std::string> parts;
  std::string part;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    // The second byte of a double-byte character can have the separator's value, so the pair is
    // taken whole and never split. A lead byte at the very end has no partner and is treated as a
    // single byte.
    if (IsLeadByte(byte) && i + 1 < path.size()) {
      part += path[i];
      part += path[++i];
    } else if (path[i] == style_.separator) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += path[i];
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string FakePlatform::Key(const std::string& path) const {
  // Like the system, an empty path names nothing, not the current directory.
  if (path.empty()) return "\x02";
  // Real keys are empty or start with \x01, so the key of an empty path cannot match a node.
  return Key(Components(Resolve(path)));
}

// The mark before each component keeps a, b apart from ab. Where case is ignored, ASCII letters
// are raised: C: and Dir become \x01C:\x01DIR. Nodes keep the spelling they were added with in
// their name.
std::string FakePlatform::Key(const std::vector<std::string>& components) const {
  std::string key;
  for (const auto& c : components) {
    key += '\x01';
    for (char ch : c) {
      if (style_.case_insensitive && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
      key += ch;
    }
  }
  return key;
}

// Follows links from the left. If C:\l links to C:\d, then C:\l\f stops at l, becomes C:, d, f and
// starts again, ending as the key of C:\d\f. Components that don't exist are passed over, so a key
// is no proof of a node.
std::optional<std::string> FakePlatform::RealKey(const std::string& path) const {
  if (path.empty()) return std::nullopt;
  std::vector<std::string> rest = Components(Resolve(path));
  std::vector<std::string> done;
  int hops = 0;
  std::size_t i = 0;
  while (i < rest.size()) {
    done.push_back(rest[i++]);
    auto it = nodes_.find(Key(done));
    if (it == nodes_.end() || it->second.link.empty()) continue;
    // Like the system, give up on links that nest too deep.
    if (++hops > 40) return std::nullopt;
    std::vector<std::string> next = Components(Resolve(it->second.link));
    // The parts not yet walked are appended to the target before rest is replaced, as they are
    // read from rest.
    next.insert(next.end(), rest.begin() + static_cast<std::ptrdiff_t>(i), rest.end());
    rest = std::move(next);
    // The walk begins again from the root because the target's own components may be links too.
    // The hop count is kept, which is what ends a loop of links.
    done.clear();
    i = 0;
  }
  return Key(done);
}

// Unlike a lookup by Key, this sees through links, so asking for a link gives its target's node,
// or null where the target is missing.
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

// Sets the serial and both times itself, whatever the given node carried, so a copied node does
// not share its source's identity. It does not touch the parent's children; the caller adds the
// key there.
FakePlatform::Node& FakePlatform::NewNode(const std::string& key, Node node) {
  node.serial = next_serial_++;
  node.write_time = clock_;
  node.change_time = clock_;
  Node& made = nodes_[key] = std::move(node);
  return made;
}

// Makes missing directories from the top down and accepts those already there. The caller must
// hold mutex_. Directories made before a failure stay.
bool FakePlatform::MakeDirs(const std::vector<std::string>& components, std::uint32_t attributes) {
  std::vector<std::string> prefix;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string parent = Key(prefix);
    prefix.push_back(components[i]);
    const std::string key = Key(prefix);
    auto fault = mkdir_faults_.find(key);
    // The fault is looked for before the node, so it also fails for a directory that already
    // exists, and for any path that passes through it.
    if (fault != mkdir_faults_.end()) return Fail(fault->second);
    auto it = nodes_.find(key);
    if (it != nodes_.end()) {
      // A file in the way stops the walk, and so does a link, as this walk does not follow links
      // and a link's dir is false.
      if (!it->second.dir) return Fail(kErrorPathNotFound);
      continue;
    }
    // A drive is made with plain directory attributes, so hidden or read-only asked for a deep
    // path does not mark the drive. The other directories made on the way do get the asked
    // attributes.
    const bool drive = i == 0 && style_.drive_colon;
    NewNode(key, Node{components[i], true, drive ? kAttrDirectory : attributes});
    nodes_[parent].children.push_back(key);
  }
  return true;
}

void FakePlatform::AddDir(const std::string& path, std::uint32_t attributes) {
  std::lock_guard<std::mutex> lock(mutex_);
  MakeDirs(Components(Resolve(path)), attributes | kAttrDirectory);
}

void FakePlatform::AddLeaf(const std::string& path, Node node) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto parts = Components(Resolve(path));
  // The last component becomes the name, so the path must resolve to at least one.
  node.name = parts.back();
  parts.pop_back();
  MakeDirs(parts, kAttrDirectory);
  const std::string parent = Key(parts);
  parts.push_back(node.name);
  const std::string key = Key(parts);
  // Tested while the old state still shows whether the key is new. After NewNode it would always
  // be found and the parent would never list it.
  if (nodes_.find(key) == nodes_.end()) nodes_[parent].children.push_back(key);
  NewNode(key, std::move(node));
}

void FakePlatform::AddFile(const std::string& path, const std::string& bytes,
                           std::uint32_t attributes) {
  // The directory bit is masked out so the attributes cannot contradict dir being false. AddLeaf
  // fills in the name.
  AddLeaf(path, Node{"", false, attributes & ~kAttrDirectory, bytes});
}

void FakePlatform::AddLink(const std::string& path, const std::string& target) {
  Node link{"", false, kAttrDirectory};
  link.link = target;
  AddLeaf(path, std::move(link));
}

// Writes through links into the node that is there and keeps its serial; missing paths and
// directories are left alone.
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
    node->change_time = clock_;
  }
}

FileFacts FakePlatform::FactsOf(const Node& node) {
  FileFacts facts;
  facts.known = true;
  facts.size = node.bytes.size();
  facts.write_time = node.write_time;
  facts.change_time = node.change_time;
  // The serial serves as the file's index, so a file replaced at the same path can be told from
  // the old one even if size and times agree.
  facts.index_low = node.serial;
  return facts;
}

bool FakePlatform::Facts(const std::string& path, FileFacts& facts) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++facts_asked_;
  facts = FileFacts{};
  const Node* node = Find(path);
  if (!node) return Fail(kErrorFileNotFound);
  if (node->dir || node->kind != EntryKind::kFile) return Fail(kErrorNotRegularFile);
  facts = FactsOf(*node);
  return true;
}

bool FakePlatform::WriteComplete(const std::string& path, const std::string& content,
                                 const std::function<void()>& give_way) {
  // Whole or not at all: a stop before the file is published leaves none.
  if (give_way) give_way();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto parts = Components(Resolve(path));
    parts.pop_back();
    // The parent is looked up by its key alone, so a link as the parent is refused rather than
    // followed.
    const auto it = nodes_.find(Key(parts));
    if (it == nodes_.end() || !it->second.dir) return Fail(kErrorPathNotFound);
    if (const Node* there = Find(path); there && there->dir) return Fail(kErrorAccessDenied);
  }
  // The block above ends first because AddFile locks mutex_ itself. A file already at the path is
  // replaced by a new node with its own serial.
  AddFile(path, content);
  return true;
}

void FakePlatform::SetKind(const std::string& path, EntryKind kind) {
  if (auto it = nodes_.find(Key(path)); it != nodes_.end()) it->second.kind = kind;
}

void FakePlatform::SetListedName(const std::string& path, const std::string& shown) {
  if (auto it = nodes_.find(Key(path)); it != nodes_.end()) it->second.listed_name = shown;
}

void FakePlatform::Remove(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto parts = Components(Resolve(path));
  const std::string key = Key(parts);
  parts.pop_back();
  auto& siblings = nodes_[Key(parts)].children;
  // Removes the entry from its parent's list too, since List and FilesBelow use at() on each
  // listed key and would throw.
  siblings.erase(std::remove(siblings.begin(), siblings.end(), key), siblings.end());
  nodes_.erase(key);
}

void FakePlatform::SetNameError(const std::string& path, std::uint32_t code) {
  if (auto it = nodes_.find(Key(path)); it != nodes_.end()) it->second.name_error = code;
}

std::optional<std::string> FakePlatform::FileContent(const std::string& path) const {
  const Node* node = Find(path);
  if (!node || node->dir) return std::nullopt;
  return node->bytes;
}

bool FakePlatform::IsDir(const std::string& path) const {
  const Node* node = Find(path);
  return node && node->dir;
}

std::vector<std::string> FakePlatform::FilesBelow(const std::string& dir) const {
  std::vector<std::string> files;
  const Node* top = Find(dir);
  if (!top || !top->dir) return files;
  std::function<void(const Node&, const std::string&)> visit = [&](const Node& node,
                                                                   const std::string& rel) {
    for (const auto& key : node.children) {
      const Node& child = nodes_.at(key);
      // Links are neither reported nor entered, so the recursion stays within the real tree and
      // ends.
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
  // An empty share fails opens in every mode; a given one fails only opens with that mode.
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
void FakePlatform::FailList(const std::string& dir, std::uint32_t code, int after) {
  list_faults_[Key(dir)] = {code, after};
}

std::unique_ptr<DirListing> FakePlatform::List(const std::string& dir) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto parts = Components(Resolve(dir));
  std::optional<std::pair<std::uint32_t, int>> fault;
  if (auto it = list_faults_.find(Key(dir)); it != list_faults_.end()) {
    // Below zero, the listing never opens and the code is set at once. Otherwise the pair goes to
    // FakeListing, which counts entries against it.
    if (it->second.second < 0) {
      Fail(it->second.first);
      return nullptr;
    }
    fault = it->second;
  }
  // The limit is exclusive: 259 characters pass and 260 are refused, as MAX_PATH counts the
  // closing null. The resolved path is measured, so a short relative path can still be too long.
  if (Resolve(dir).size() >= kMaxPath) {
    Fail(kErrorFilenameTooLong);
    return nullptr;
  }
  if (!DescriptorsLeft(1)) return nullptr;
  const Node* node = Find(dir);
  if (!node || !node->dir) {
    Fail(kErrorPathNotFound);
    return nullptr;
  }
  std::vector<DirEntry> entries;
  // A drive's root directory has no "." and ".." entries.
  const bool root = parts.size() <= (style_.drive_colon ? 1u : 0u);
  if (!root) {
    for (const char* dots : {".", ".."}) {
      DirEntry entry;
      entry.name = dots;
      entry.kind = listing_kinds_ ? EntryKind::kDirectory : EntryKind::kUnknown;
      entries.push_back(entry);
    }
  }
  for (const std::string& key : node->children) {
    const Node& child = nodes_.at(key);
    DirEntry entry;
    entry.name = child.listed_name.empty() ? child.name : child.listed_name;
    entry.name_error = child.name_error;
    if (listing_kinds_) {
      entry.kind = !child.link.empty() ? EntryKind::kLink
                   : child.dir         ? EntryKind::kDirectory
                                       : child.kind;
      // A link's entry keeps default attributes, so a caller cannot mistake the link's stored
      // directory bit for a directory.
      if (child.link.empty()) entry.attributes = child.attributes;
      if (listing_facts_ && child.link.empty() && !child.dir && child.kind == EntryKind::kFile) {
        entry.facts = FactsOf(child);
      }
    }
    entries.push_back(std::move(entry));
  }
  // Built while the lock is held, which FakeListing's constructor needs to change the two
  // counters.
  return std::make_unique<FakeListing>(std::move(entries), fault, mutex_, open_listings_,
                                       most_open_listings_);
}

std::uint32_t FakePlatform::Attributes(const std::string& path) {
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
  // An empty key is the root of a tree without drives; it is refused here although its node
  // exists.
  if (!node || key.empty()) {
    t_last_error = kErrorFileNotFound;
    return kInvalidAttributes;
  }
  return node->attributes;
}

bool FakePlatform::Identity(const std::string& path, FileId& id) {
  const Node* node = Find(path);
  if (!node) return Fail(kErrorFileNotFound);
  // The serial is the only part that varies. Since Find follows links, a link and its target give
  // the same identity.
  id = FileId{0, 0, node->serial};
  return true;
}

bool FakePlatform::CreateDirectories(const std::string& dir) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++mkdir_calls_;
  if (Resolve(dir).size() >= kMaxPath) return Fail(kErrorFilenameTooLong);
  // Directories that already exist count as success.
  return MakeDirs(Components(Resolve(dir)), kAttrDirectory);
}

// Checks run in a fixed order, so when several things are wrong the first one decides the error:
// length, existing target, descriptors, planted fault, source, then target directory. The new node
// enters the tree only at the end.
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
  // A copy needs room for two descriptors, source and target, but does not raise the open count
  // itself.
  if (!DescriptorsLeft(2)) return false;
  auto fault = copy_faults_.find(key);
  if (fault != copy_faults_.end()) return Fail(fault->second);
  const Node* source = Find(from);
  if (!source || source->dir) return Fail(source ? kErrorSourceIsDirectory : kErrorFileNotFound);
  if (source->kind != EntryKind::kFile) return Fail(kErrorNotRegularFile);
  auto parent = nodes_.find(Key(parts));
  if (parent == nodes_.end() || !parent->second.dir) return Fail(kErrorPathNotFound);
  // Copies the bytes before the lock can be released, so a source changed or removed during the
  // pauses does not affect the result.
  Node copy = *source;
  copy.name = name;
  // Gives way between 64 KiB chunks, as a real copy does between its own;
  // a throw leaves nothing behind.
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  // Counts the gaps between chunks, not the chunks: 65536 bytes give 0 pauses, 65537 give 1, and
  // 200000 give 199999 / 65536 = 3.
  const std::size_t pauses = copy.bytes.empty() ? 0 : (copy.bytes.size() - 1) / kChunk;
  if (give_way && pauses > 0) {
    // Released so that give_way can use the platform and other threads can go on; calling it under
    // the lock would deadlock on the first method that locks.
    lock.unlock();
    for (std::size_t i = 0; i < pauses; ++i) give_way();
    lock.lock();
    // The tree may have changed during the pauses, so the target is tested again and the parent is
    // looked up afresh; the old iterator could point to an erased node.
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
  // Links are not followed, so a link counts as an entry even when its target is missing.
  return nodes_.count(Key(Resolve(path))) != 0;
}

// Tells whether something other than a directory blocks the path, without making anything or
// setting the last error. Zero means only that nothing is in the way: the walk ends at the first
// missing part, as nothing can block below it.
std::uint32_t FakePlatform::ProbeDirectories(const std::string& dir) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> prefix;
  for (const std::string& part : Components(Resolve(dir))) {
    prefix.push_back(part);
    auto it = nodes_.find(Key(prefix));
    if (it == nodes_.end()) return 0;
    if (!it->second.dir) return kErrorPathNotFound;
  }
  return 0;
}

bool FakePlatform::RemoveTemporary(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto parts = Components(Resolve(path));
  const std::string key = Key(parts);
  auto it = nodes_.find(key);
  if (it == nodes_.end()) return Fail(kErrorFileNotFound);
  const Node& node = it->second;
  // Only a plain, writable file whose name passes IsOwnTemporaryName may go. The node is looked up
  // without following links, so a link is judged as itself and refused.
  if (!IsOwnTemporaryName(node.name) || !node.link.empty() || node.dir ||
      node.kind != EntryKind::kFile || (node.attributes & kAttrReadOnly) != 0) {
    return Fail(kErrorNotOwnTemporary);
  }
  if (held_.count(key)) return Fail(kErrorTemporaryInUse);
  parts.pop_back();
  auto& siblings = nodes_[Key(parts)].children;
  // Done before the node is erased, so parent and tree agree once the lock is released.
  siblings.erase(std::remove(siblings.begin(), siblings.end(), key), siblings.end());
  nodes_.erase(it);
  ++temporaries_removed_;
  return true;
}

bool FakePlatform::IsAbsent(std::uint32_t code) const {
  return code == kErrorFileNotFound || code == kErrorPathNotFound;
}

// Remembers the key whether or not the file exists yet; RemoveTemporary refuses that path from
// then on.
void FakePlatform::HoldTemporary(const std::string& path) { held_.insert(Key(path)); }

// Works on text alone and never asks the tree, so links play no part. With the current directory
// at C:\, a\..\b gives C:\b, \x gives C:\x, and D:x gives D:\x.
std::string FakePlatform::Resolve(const std::string& path) const {
  std::string full;
  const char sep = style_.separator;
  std::string input = path;
  const bool has_drive = style_.drive_colon && input.size() >= 2 && input[1] == ':';
  if (has_drive && (input.size() == 2 || input[2] != sep)) {
    input = input.substr(0, 2) + sep + input.substr(2);  // drive-relative: from its root
  } else if (!has_drive && (input.empty() || input[0] != sep)) {
    input = cwd_ + sep + input;
  } else if (!has_drive && style_.drive_colon) {
    input = cwd_.substr(0, 2) + input;  // rooted: on the current drive
  }
  std::vector<std::string> out;
  for (const auto& part : Components(input)) {
    if (part == ".") continue;
    if (part == "..") {
      // Going up stops at the root: with drives the first part, the drive, is never removed, so
      // C:\..\a gives C:\a.
      if (out.size() > (style_.drive_colon ? 1u : 0u)) out.pop_back();
      continue;
    }
    out.push_back(part);
  }
  full = style_.drive_colon ? "" : std::string(1, sep);
  for (std::size_t i = 0; i < out.size(); ++i) {
    full += out[i];
    if (i + 1 < out.size()) full += sep;
  }
  const bool trailing = !path.empty() && path.back() == sep;
  // A trailing separator in the input is kept, and a bare drive always gets one, so C: becomes
  // C:\. The test below avoids doubling it when the result is already just the root.
  if (trailing || (style_.drive_colon && out.size() == 1)) {
    if (full.empty() || full.back() != sep) full += sep;
  }
  return full;
}

bool FakePlatform::FullPath(const std::string& path, std::string& full) {
  full = Resolve(path);
  return true;
}

void FakePlatform::OnOpen(const std::string& path, std::function<void()> then) {
  on_open_[Key(path)] = std::move(then);
}

std::unique_ptr<InputFile> FakePlatform::OpenRead(const std::string& path, ShareMode share) {
  std::unique_ptr<InputFile> file = OpenLocked(path, share);
  if (file) {
    std::function<void()> then;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (auto it = on_open_.find(Key(path)); it != on_open_.end()) {
        // Moved out and erased under the lock, then called without it, so the hook may change the
        // tree or plant itself again.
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
  // A fault tied to one share mode lets other modes through, so a caller's second try with another
  // mode can succeed.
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
  if (!DescriptorsLeft(1)) return nullptr;
  std::optional<std::uint32_t> read_fault;
  // Fixed at opening: a read fault planted later does not reach files already open.
  if (auto r = read_faults_.find(key); r != read_faults_.end()) read_fault = r->second;
  ++open_files_;
  // The file gets its bytes and facts here, while the lock is held. Its callback gives the
  // descriptor back and locks for itself, so it must run outside the lock.
  return std::make_unique<MemoryFile>(node->bytes, read_fault, FactsOf(*node), [this] {
    std::lock_guard<std::mutex> closing(mutex_);
    --open_files_;
  });
}

bool FakePlatform::DescriptorsLeft(int more) {
  // Files and listings share one limit, and a negative limit means none. With a limit of 3 and two
  // open, one more fits but the two a copy needs do not.
  if (descriptor_limit_ < 0 || open_files_ + open_listings_ + more <= descriptor_limit_) {
    return true;
  }
  return Fail(kErrorTooManyOpenFiles);
}

std::uint32_t FakePlatform::LastError() const { return t_last_error; }

// Always returns false, so a bool method can set the error and leave in one statement.
bool FakePlatform::Fail(std::uint32_t code) {
  t_last_error = code;
  return false;
}

std::string FakePlatform::ErrorText(std::uint32_t code) {
  auto it = texts_.find(code);
  // An unknown code gives an empty text, not an error.
  return it == texts_.end() ? std::string() : it->second;
}

std::string FakePlatform::FromUtf16(const char16_t* units, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    // The map is asked first, so a test can replace even an ASCII unit. Units are taken one by
    // one, so a surrogate pair with neither half mapped becomes two question marks.
    if (auto it = utf16_map_.find(units[i]); it != utf16_map_.end()) {
      out += it->second;
    } else if (units[i] < 0x80) {
      out += static_cast<char>(units[i]);
    } else {
      out += '?';
    }
  }
  return out;
}

}  // namespace veltrane
