#pragma once
// An in-memory file system with Windows path rules, for tests of the engine.
// Listing order is the order in which the test adds entries, and faults can
// be switched on per path.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace veltrane {

class FakePlatform : public Platform {
 public:
  explicit FakePlatform(PathStyle style = PathStyle{});

  // --- Building the tree. Parents are created as directories as needed.
  void AddDir(const std::string& path, std::uint32_t attributes = kAttrDirectory);
  void AddFile(const std::string& path, const std::string& bytes,
               std::uint32_t attributes = kAttrArchive);
  std::optional<std::string> FileContent(const std::string& path) const;
  bool IsDir(const std::string& path) const;
  // Every file below `dir`, as paths relative to it, in creation order.
  std::vector<std::string> FilesBelow(const std::string& dir) const;

  // --- Faults, by path (compared by the platform's path rules).
  void FailAttributes(const std::string& path);
  // Opens of `path` with `share` fail with `code`; nullopt for every mode.
  void FailOpen(const std::string& path, std::uint32_t code,
                std::optional<ShareMode> share = std::nullopt);
  void FailRead(const std::string& path, std::uint32_t code);
  void FailCreateDirectory(const std::string& path, std::uint32_t code);
  void FailCopyTo(const std::string& path, std::uint32_t code);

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

  // --- Platform.
  PathStyle Style() const override { return style_; }
  bool IsLeadByte(unsigned char byte) const override;
  std::unique_ptr<DirListing> List(const std::string& dir) override;
  std::uint32_t Attributes(const std::string& path) override;
  bool CreateDirectories(const std::string& dir) override;
  bool CopyNoOverwrite(const std::string& from, const std::string& to) override;
  bool FullPath(const std::string& path, std::string& full) override;
  std::unique_ptr<InputFile> OpenRead(const std::string& path, ShareMode share) override;
  std::uint32_t LastError() const override { return last_error_; }
  std::string ErrorText(std::uint32_t code) override;
  std::string FromUtf16(const char16_t* units, std::size_t count) override;
  void SeedRandom(std::uint32_t seed) override { seed_ = seed; }
  int RandomDigit() override { return draw_(); }

  struct Node {
    std::string name;
    bool dir = false;
    std::uint32_t attributes = 0;
    std::string bytes;
    std::vector<std::string> children;  // keys, in creation order
  };

 private:
  std::vector<std::string> Components(const std::string& path) const;
  std::string Key(const std::vector<std::string>& components) const;
  // `path` made full against the current directory, lexically.
  std::string Resolve(const std::string& path) const;
  std::string Key(const std::string& path) const;
  Node* Find(const std::string& path);
  const Node* Find(const std::string& path) const;
  // Makes every directory of `components`; false (with the code) on a fault.
  bool MakeDirs(const std::vector<std::string>& components, std::uint32_t attributes);
  bool Fail(std::uint32_t code) {
    last_error_ = code;
    return false;
  }

  PathStyle style_;
  bool cp936_ = false;
  std::string cwd_;
  std::map<std::string, Node> nodes_;  // by key; "" is the machine's root
  std::map<std::uint32_t, std::string> texts_;
  std::map<char16_t, std::string> utf16_map_;
  std::function<int()> draw_;
  std::uint32_t seed_ = 0;
  std::uint32_t last_error_ = 0;
  int copies_attempted_ = 0;

  std::map<std::string, bool> attribute_faults_;
  std::map<std::string, std::pair<std::uint32_t, std::optional<ShareMode>>> open_faults_;
  std::map<std::string, std::uint32_t> read_faults_;
  std::map<std::string, std::uint32_t> mkdir_faults_;
  std::map<std::string, std::uint32_t> copy_faults_;
};

}  // namespace veltrane
