#pragma once
// The POSIX layer: "/" separates, there are no drives, no lead bytes and no
// share modes, and the narrow encoding is UTF-8. Codes are errno values.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/random_digits.h"

namespace veltrane {

class PosixPlatform final : public Platform {
 public:
  PathStyle Style() const override { return PathStyle{'/', false, false}; }
  bool IsLeadByte(unsigned char) const override { return false; }
  bool FullPath(const std::string& path, std::string& full) override;

  std::unique_ptr<DirListing> List(const std::string& dir) override;

  // Links followed: kAttrDirectory, kAttrNormal (kAttrReadOnly without
  // the owner's write permission), or kAttrSystem for whatever else.
  std::uint32_t Attributes(const std::string& path) override;
  bool Identity(const std::string& path, FileId& id) override;
  std::unique_ptr<InputFile> OpenRead(const std::string& path, ShareMode) override;
  // Half of what the descriptor limit leaves beside a reserve for the
  // listings, files and copies open at once, and never more than the work
  // ahead can use: a run under a low limit holds nothing ahead rather than
  // fail to open what it must.
  std::size_t FilesToHoldAhead() const override;
  bool Facts(const std::string& path, FileFacts& facts) override;

  bool CreateDirectories(const std::string& dir) override;
  bool MakeDirectories(const std::string& dir, std::string& outermost) override;
  bool MakeDirectoriesBelow(const std::string& standing, const std::string& dir,
                            std::string& outermost) override;
  std::uint32_t ProbeDirectories(const std::string& dir) override;

  bool CopyExamined(const std::string& from, const std::string& to,
                    const std::function<void()>& give_way, const CopySource& source) override;
  bool EntryExists(const std::string& path) override;

  // A live copy holds its temporary locked; where the file system has no
  // locks, no temporary is removed.
  bool RemoveTemporary(const std::string& path) override;
  bool WriteComplete(const std::string& path, const std::string& content,
                     const std::function<void()>& give_way) override;

  std::uint32_t LastError() const override;
  std::string ErrorText(std::uint32_t code) override;
  bool IsAbsent(std::uint32_t code) const override { return code == ENOENT || code == ENOTDIR; }
  bool IsTaken(std::uint32_t code) const override { return code == EEXIST; }
  bool IsOutOfDescriptors(std::uint32_t code) const override {
    return code == EMFILE || code == ENFILE;
  }

  std::string FromUtf16(const char16_t* units, std::size_t count) override;

  std::int64_t ClockNow() override;
  int Processors() const override;

  void SeedRandom(std::uint32_t seed) override { random_.Seed(seed); }
  int RandomDigit() override { return random_.Draw(); }

 private:
  RandomDigits random_;
};

}  // namespace veltrane
