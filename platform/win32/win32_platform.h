#pragma once
// The Win32 platform. Paths and texts are bytes in the ANSI code page the
// program started with, but every path reaches the system through the wide
// functions: only they take full paths of any length, open a file named
// "aux.c" rather than a device, and tell when a listed name has no ANSI
// form.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/random_digits.h"

namespace veltrane {

class Win32Platform final : public Platform {
 public:
  PathStyle Style() const override;
  bool IsLeadByte(unsigned char byte) const override;
  // GetFullPathNameA, so the result is what the ANSI rules make of `path`.
  bool FullPath(const std::string& path, std::string& full) override;

  // Every entry comes back, hidden and system ones and "." and ".."
  // included. A name whose ANSI form does not convert back to the same
  // wide name carries kErrorNoUnicodeTranslation and its lossy form ("?"
  // for what the code page lacks, never a best-fit look-alike). Under Wine
  // 8, a symbolic link to a directory is listed as a reparse point
  // directory (kLink), one to a file as a plain file, and a dangling one
  // not at all.
  std::unique_ptr<DirListing> List(const std::string& dir) override;

  std::uint32_t Attributes(const std::string& path) override;
  bool Identity(const std::string& path, FileId& id) override;
  std::unique_ptr<InputFile> OpenRead(const std::string& path, ShareMode share) override;
  bool Facts(const std::string& path, FileFacts& facts) override;

  bool CreateDirectories(const std::string& dir) override;
  std::uint32_t ProbeDirectories(const std::string& dir) override;

  bool CopyExamined(const std::string& from, const std::string& to,
                    const std::function<void()>& give_way, const CopySource& source) override;
  // Handles cost Windows no descriptor: every tagged file a worker examined
  // stays open for its copy, up to what the work ahead holds.
  std::size_t FilesToKeepOpen() const override { return 1024; }
  bool EntryExists(const std::string& path) override;

  bool RemoveTemporary(const std::string& path) override;
  bool WriteComplete(const std::string& path, const std::string& content,
                     const std::function<void()>& give_way) override;

  // Kept by the layer right after the call that failed, per thread, so
  // that system calls made afterwards (by the engine, the C runtime or
  // another thread) cannot clobber it.
  std::uint32_t LastError() const override;
  std::string ErrorText(std::uint32_t code) override;
  bool IsAbsent(std::uint32_t code) const override;
  // CopyNoOverwrite says "already exists" in this one form.
  bool IsTaken(std::uint32_t code) const override { return code == kErrorFileExists; }
  bool IsOutOfDescriptors(std::uint32_t code) const override {
    return code == kErrorTooManyOpenFiles;
  }

  std::string FromUtf16(const char16_t* units, std::size_t count) override;

  std::int64_t ClockNow() override;
  int Processors() const override;

  void SeedRandom(std::uint32_t seed) override { random_.Seed(seed); }
  int RandomDigit() override { return random_.Draw(); }

 private:
  RandomDigits random_;
};

// The directories that make up `dir`, outermost first, each as the prefix
// of `dir` that names it: the root (a drive "C:\", a share "\\server\share",
// "\" or a "\\?\" form) when there is one, then one entry per further
// element. Runs of separators count as one and trailing ones are dropped;
// a separator byte that is the second half of a double-byte character is
// no separator.
std::vector<std::string> DirectoryChain(const std::string& dir);

// `path` as the wide functions take it. A full path ("C:\..." or
// "\\server\share\...") gets the "\\?\" (or "\\?\UNC\") prefix, with runs of
// separators made one and "." and ".." elements resolved, since the prefix
// turns off the system's own clean-up; anything else (relative, "C:foo",
// already "\\?\" or "\\.\") is only converted.
std::wstring SystemPath(const std::string& path);

}  // namespace veltrane
