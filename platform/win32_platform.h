#pragma once
// The Win32 platform: the ANSI forms of the system functions throughout, so
// paths and texts are bytes in the ANSI code page the program started with.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace veltrane {

class Win32Platform final : public Platform {
 public:
  Win32Platform();

  PathStyle Style() const override;
  bool IsLeadByte(unsigned char byte) const override;

  // FindFirstFileA on `dir` followed by "\*.*": `dir` already ends in "\",
  // so the pattern holds a doubled separator, which Windows (and Wine)
  // accept. Every entry comes back, hidden and system ones and "." and ".."
  // included. Under Wine, names ending in a dot or blank come back without
  // it and dangling symbolic links are not listed at all.
  std::unique_ptr<DirListing> List(const std::string& dir) override;
  std::uint32_t Attributes(const std::string& path) override;
  bool CreateDirectories(const std::string& dir) override;
  bool CopyNoOverwrite(const std::string& from, const std::string& to) override;
  bool FullPath(const std::string& path, std::string& full) override;

  std::unique_ptr<InputFile> OpenRead(const std::string& path, ShareMode share) override;

  // Kept by the layer right after the call that failed, so that system
  // calls made afterwards (by the engine or the C runtime) cannot clobber
  // it.
  std::uint32_t LastError() const override { return last_error_; }
  std::string ErrorText(std::uint32_t code) override;

  std::string FromUtf16(const char16_t* units, std::size_t count) override;

  void SeedRandom(std::uint32_t seed) override;
  int RandomDigit() override;

 private:
  void KeepLastError();

  std::uint32_t last_error_ = 0;
  std::minstd_rand random_;
};

// The directories that make up `dir`, outermost first, each as the prefix
// of `dir` that names it: the root (a drive "C:\", a share "\\server\share",
// "\" or a "\\?\" form) when there is one, then one entry per further
// element. Runs of separators count as one and trailing ones are dropped;
// a separator byte that is the second half of a double-byte character is
// no separator.
std::vector<std::string> DirectoryChain(const std::string& dir);

}  // namespace veltrane
