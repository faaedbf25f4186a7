#pragma once
// An in-memory file system with Windows path rules, for tests of the engine.
// Listing order is the order in which the test adds entries, and faults can
// be switched on per path.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace veltrane {

// A disk file held in memory: reads are short only at its end, and with a
// fault every read fails with that code.
class MemoryFile : public InputFile {
 public:
  explicit MemoryFile(std::string bytes, std::optional<std::uint32_t> read_fault = std::nullopt,
                      FileFacts facts = {}, std::function<void()> on_close = {})
      : bytes_(std::move(bytes)),
        read_fault_(read_fault),
        facts_(facts),
        on_close_(std::move(on_close)) {}
  ~MemoryFile() override {
    if (on_close_) on_close_();
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  bool Read(char* buffer, std::size_t size, std::size_t& got) override;
  std::uint64_t SizeHint() override { return bytes_.size(); }
  bool Facts(FileFacts& facts) override {
    facts = facts_;
    return facts.known;
  }
  bool FactsNow(FileFacts& facts) override {
    facts = FileFacts{};
    return facts_now_ && facts_now_(facts);
  }
  // What the open file's facts are now: as the file stands, written since
  // or not; false once no name leads to it.
  void SetNow(std::function<bool(FileFacts&)> facts_now) { facts_now_ = std::move(facts_now); }
  std::uint64_t Serial() const { return facts_.index_low; }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
  std::optional<std::uint32_t> read_fault_;
  FileFacts facts_;
  std::function<void()> on_close_;
  std::function<bool(FileFacts&)> facts_now_;
};

class FakePlatform : public Platform {
 public:
  explicit FakePlatform(PathStyle style = PathStyle{});

  // --- Building the tree. Parents are created as directories as needed.
  void AddDir(const std::string& path, std::uint32_t attributes = kAttrDirectory);
  void AddFile(const std::string& path, const std::string& bytes,
               std::uint32_t attributes = kAttrArchive);
  // A symbolic link to a directory; `target` is a full path.
  void AddLink(const std::string& path, const std::string& target);
  // What the listing and OpenRead make of a file (kOther: a pipe).
  void SetKind(const std::string& path, EntryKind kind);
  // The listing gives the entry with this name error (a name that did not
  // convert to the narrow code page).
  void SetNameError(const std::string& path, std::uint32_t code);
  // The listing shows the entry under `shown` (as a best-fit conversion
  // can turn a name into one holding separators).
  void SetListedName(const std::string& path, const std::string& shown);
  // Changes a file's bytes in place, as an editor that rewrites it does:
  // the same file, its write and change times now.
  void Rewrite(const std::string& path, const std::string& bytes);
  // Sets a file's last-write time, as a tool that keeps times does; its
  // change time becomes now.
  void SetWriteTime(const std::string& path, std::int64_t time);
  // The clock that stamps every change and that ClockNow reads.
  void SetClock(std::int64_t now) { clock_ = now; }
  // The processors the run is told it may use; 0: unknown, as by default.
  void SetProcessors(int count) { processors_ = count; }
  std::int64_t Clock() const { return clock_; }
  // Whether listings give plain files' facts, as Windows' does.
  void ListingGivesFacts(bool on) { listing_facts_ = on; }
  int facts_asked() const { return facts_asked_; }
  // Removes a file, a link or an empty directory.
  void Remove(const std::string& path);
  // Whether listings tell kinds (as Windows and most POSIX file systems do)
  // or leave every entry kUnknown.
  void ListingKnowsKinds(bool on) { listing_kinds_ = on; }
  std::optional<std::string> FileContent(const std::string& path) const;
  bool IsDir(const std::string& path) const;
  // Every file below `dir`, as paths relative to it, in creation order.
  std::vector<std::string> FilesBelow(const std::string& dir) const;

  // --- Faults, by path (compared by the platform's path rules).
  void FailAttributes(const std::string& path);
  // Listing `dir` fails with `code`: at once, or after `after` entries.
  void FailList(const std::string& dir, std::uint32_t code, int after = -1);
  // Opens of `path` with `share` fail with `code`; nullopt for every mode.
  void FailOpen(const std::string& path, std::uint32_t code,
                std::optional<ShareMode> share = std::nullopt);
  void FailRead(const std::string& path, std::uint32_t code);
  void FailCreateDirectory(const std::string& path, std::uint32_t code);
  void FailCopyTo(const std::string& path, std::uint32_t code);
  // Runs `then` right after `path` is opened for reading, as another
  // program changing the tree at that moment would.
  void OnOpen(const std::string& path, std::function<void()> then);
  // Runs `then` once, right before the copy of `path` reads its source:
  // after the file's examination, as another program changing it then would.
  void OnCopy(const std::string& path, std::function<void()> then);
  // Runs `then` once, after the copy of `path` has read its source and
  // before it is published: a change made while the copy runs.
  void DuringCopy(const std::string& path, std::function<void()> then);
  // A live copy holds the temporary at `path`: RemoveTemporary refuses it.
  void HoldTemporary(const std::string& path);
  // At most `most` descriptors: an open file and an open listing hold one
  // each, a copy two while it runs; past that they fail with
  // kErrorTooManyOpenFiles, as a process at its descriptor limit does.
  void LimitDescriptors(int most) { descriptor_limit_ = most; }

  // --- System behaviour.
  void UseCodePage936(bool on) { cp936_ = on; }
  void SetCurrentDirectory(const std::string& dir) { cwd_ = dir; }
  void SetErrorText(std::uint32_t code, const std::string& text) { texts_[code] = text; }
  // What a UTF-16 unit the narrow code page has becomes; all others are "?".
  void MapUtf16(char16_t unit, const std::string& bytes) { utf16_map_[unit] = bytes; }
  // The source of RandomDigit; by default never 0.
  void SetDigits(std::function<int()> draw) { draw_ = std::move(draw); }
  std::uint32_t last_seed() const { return seed_; }
  int copies_attempted() const { return copies_attempted_; }
  int directories_created() const { return mkdir_calls_; }
  // Directories the calls that make them went through, each a step (a
  // system call) of a real system's: all of the way, or below what stands.
  int directory_steps() const { return directory_steps_; }
  int attribute_reads() const { return attribute_reads_; }
  int opens() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
  }
  int most_open_listings() const { return most_open_listings_; }
  // Listings open now (asked from the run's thread while workers list too).
  int open_listings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_listings_;
  }
  int temporaries_removed() const { return temporaries_removed_; }

  // --- Platform.
  PathStyle Style() const override { return style_; }
  bool IsLeadByte(unsigned char byte) const override;
  std::unique_ptr<DirListing> List(const std::string& dir) override;
  std::uint32_t Attributes(const std::string& path) override;
  bool CreateDirectories(const std::string& dir) override;
  bool MakeDirectoriesBelow(const std::string& standing, const std::string& dir,
                            std::string& made) override;
  bool Identity(const std::string& path, FileId& id) override;
  bool CopyExamined(const std::string& from, const std::string& to,
                    const std::function<void()>& give_way, const CopySource& source) override;
  bool EntryExists(const std::string& path) override;
  std::uint32_t ProbeDirectories(const std::string& dir) override;
  bool RemoveTemporary(const std::string& path) override;
  bool IsAbsent(std::uint32_t code) const override;
  bool IsTaken(std::uint32_t code) const override { return code == kErrorFileExists; }
  bool IsOutOfDescriptors(std::uint32_t code) const override {
    return code == kErrorTooManyOpenFiles;
  }
  bool FullPath(const std::string& path, std::string& full) override;
  std::unique_ptr<InputFile> OpenRead(const std::string& path, ShareMode share) override;
  // As a system that fetches ahead would: runs with many workers then open
  // files in batches, and every test with workers goes through that path;
  // under a descriptor limit none, as the system's own leaves none under
  // a low limit.
  std::size_t FilesToHoldAhead() const override { return descriptor_limit_ < 0 ? 1024 : 0; }
  std::uint32_t LastError() const override;
  std::string ErrorText(std::uint32_t code) override;
  std::string FromUtf16(const char16_t* units, std::size_t count) override;
  bool Facts(const std::string& path, FileFacts& facts) override;
  std::int64_t ClockNow() override { return clock_; }
  int Processors() const override { return processors_; }
  bool WriteComplete(const std::string& path, const std::string& content,
                     const std::function<void()>& give_way) override;
  void SeedRandom(std::uint32_t seed) override { seed_ = seed; }
  int RandomDigit() override { return draw_(); }

  struct Node {
    Node() = default;
    Node(std::string node_name, bool is_dir, std::uint32_t attrs, std::string content = {})
        : name(std::move(node_name)), dir(is_dir), attributes(attrs), bytes(std::move(content)) {}
    std::string name;
    bool dir = false;
    std::uint32_t attributes = 0;
    std::string bytes;
    std::vector<std::string> children;  // keys, in creation order
    std::string link;                   // the target of a link, else empty
    EntryKind kind = EntryKind::kFile;  // of a file: kFile or kOther
    std::uint32_t name_error = 0;
    std::string listed_name;  // what the listing shows, when not `name`
    std::uint64_t serial = 0;
    std::int64_t write_time = 0;
    std::int64_t change_time = 0;
  };

 private:
  auto IsLead() const {
    return [this](unsigned char byte) { return IsLeadByte(byte); };
  }
  std::vector<std::string> Components(const std::string& path) const;
  std::string Key(const std::vector<std::string>& components) const;
  // `path` made full against the current directory, lexically.
  std::string Resolve(const std::string& path) const;
  // The lexical key of `path`: faults are switched on by it.
  std::string Key(const std::string& path) const;
  // The key of the node `path` leads to, links followed; empty optional
  // when a link leads nowhere or links nest too deep.
  std::optional<std::string> RealKey(const std::string& path) const;
  std::unique_ptr<InputFile> OpenLocked(const std::string& path, ShareMode share);
  Node* Find(const std::string& path);
  const Node* Find(const std::string& path) const;
  Node& NewNode(const std::string& key, Node node);
  // Adds a file or link under `path`, its name taken from the path.
  void AddLeaf(const std::string& path, Node node);
  // Makes every directory of `components`; false (with the code) on a fault.
  // Makes the directories of `components` from the `from`th on, those
  // before it taken as standing.
  bool MakeDirs(const std::vector<std::string>& components, std::uint32_t attributes,
                std::size_t from = 0);
  bool Fail(std::uint32_t code);
  static FileFacts FactsOf(const Node& node);

  PathStyle style_;
  bool cp936_ = false;
  std::string cwd_;
  std::map<std::string, Node> nodes_;  // by key; "" is the machine's root
  std::map<std::uint32_t, std::string> texts_;
  std::map<char16_t, std::string> utf16_map_;
  std::function<int()> draw_;
  std::uint32_t seed_ = 0;
  // Held by what read-ahead workers and the run's thread may do at once:
  // opening files, and changing the tree.
  mutable std::mutex mutex_;
  int copies_attempted_ = 0;
  int mkdir_calls_ = 0;
  int directory_steps_ = 0;
  int attribute_reads_ = 0;
  int opens_ = 0;
  int open_listings_ = 0;
  int open_files_ = 0;
  int descriptor_limit_ = -1;  // none
  // False (with the code set) when `more` descriptors would pass the limit.
  bool DescriptorsLeft(int more);
  int most_open_listings_ = 0;
  bool listing_kinds_ = true;
  bool listing_facts_ = false;
  std::atomic<int> facts_asked_{0};
  std::int64_t clock_ = 0;
  int processors_ = 0;
  std::uint64_t next_serial_ = 1;
  int temporaries_removed_ = 0;
  std::set<std::string> held_;
  std::map<std::string, std::function<void()>> on_open_;
  std::map<std::string, std::function<void()>> on_copy_;
  std::map<std::string, std::function<void()>> during_copy_;
  // The node of the file whose identity is `serial`, wherever it stands now.
  const Node* BySerial(std::uint64_t serial) const;
  // Takes the hook of `path` out of `hooks`, the lock held.
  std::function<void()> TakeHook(std::map<std::string, std::function<void()>>& hooks,
                                 const std::string& path);

  std::map<std::string, bool> attribute_faults_;
  std::map<std::string, std::pair<std::uint32_t, std::optional<ShareMode>>> open_faults_;
  std::map<std::string, std::uint32_t> read_faults_;
  std::map<std::string, std::uint32_t> mkdir_faults_;
  std::map<std::string, std::uint32_t> copy_faults_;
  std::map<std::string, std::pair<std::uint32_t, int>> list_faults_;
};

}  // namespace veltrane
