// Listings of the fake's directories, in the order the test added their
// entries.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/fake/support.h"

namespace veltrane {

using fake::kErrorFilenameTooLong;
using fake::kMaxPath;

namespace {

// Holds its own copy of the entries but refers to the platform's mutex and counter, so the
// platform must outlive it.
class FakeListing : public DirListing {
 public:
  // The entries as they are when the listing opens (read-ahead workers list
  // while the tree may change), with the dots first where `dots`.
  FakeListing(std::vector<DirEntry> entries, std::optional<std::pair<std::uint32_t, int>> fault,
              FileId id, std::mutex& mutex, int& open_count, int& most_open)
      : entries_(std::move(entries)),
        fault_(fault),
        id_(id),
        mutex_(mutex),
        open_count_(open_count) {
    // Takes no lock here: List constructs the listing while holding mutex_, and locking again
    // would deadlock. The count is raised first, so the peak includes this listing.
    most_open = std::max(most_open, ++open_count_);
  }
  // Takes the lock itself, so a listing must not be destroyed by a thread that holds mutex_.
  ~FakeListing() override {
    std::lock_guard<std::mutex> lock(mutex_);
    --open_count_;
  }
  FakeListing(const FakeListing&) = delete;
  FakeListing& operator=(const FakeListing&) = delete;

  bool Next(DirEntry& entry) override {
    // A fault of {code, 2} lets two entries through and fails the third call; the dots count among
    // them. At the plain end Next also returns false, but Error() stays 0, which is how a caller
    // tells the two apart.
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
  // The directory opened, whatever its path leads to since.
  bool Identity(FileId& id) override {
    id = id_;
    return true;
  }

 private:
  std::vector<DirEntry> entries_;
  std::optional<std::pair<std::uint32_t, int>> fault_;
  FileId id_;
  std::mutex& mutex_;
  int& open_count_;
  std::size_t index_ = 0;
  int given_ = 0;
  std::uint32_t error_ = 0;
};

}  // namespace

std::unique_ptr<DirListing> FakePlatform::List(const std::string& dir) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto parts = Components(Resolve(dir));
  std::optional<std::pair<std::uint32_t, int>> fault;
  if (auto it = list_faults_.find(Key(dir)); it != list_faults_.end()) {
    // A negative count fails the opening itself; zero or more is passed on to fail a later Next.
    if (it->second.second < 0) {
      Fail(it->second.first);
      return nullptr;
    }
    fault = it->second;
  }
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
    // at() throws for a key without a node, so whatever erases a child from nodes_ must also take
    // its key out of the parent's children.
    const Node& child = nodes_.at(key);
    DirEntry entry;
    entry.name = child.listed_name.empty() ? child.name : child.listed_name;
    entry.name_error = child.name_error;
    if (listing_kinds_) {
      // The link test comes first: AddLink leaves dir false, so a link would otherwise show as its
      // stored kind.
      entry.kind = !child.link.empty() ? EntryKind::kLink
                   : child.dir         ? EntryKind::kDirectory
                                       : child.kind;
      if (child.link.empty()) entry.attributes = child.attributes;
      if (listing_facts_ && child.link.empty() && !child.dir && child.kind == EntryKind::kFile) {
        entry.facts = FactsOf(child);
      }
    }
    entries.push_back(std::move(entry));
  }
  // The serial is that of the node found after following links, so Identity names the directory
  // itself and not the link that led there.
  return std::make_unique<FakeListing>(std::move(entries), fault, FileId{0, 0, node->serial},
                                       mutex_, open_listings_, most_open_listings_);
}

}  // namespace veltrane
