#pragma once
// The POSIX layer: "/" separates, there are no drives, no lead bytes and no
// share modes, and the narrow encoding is UTF-8. Codes are errno values.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "platform/platform.h"

namespace veltrane {

class PosixPlatform final : public Platform {
 public:
  PosixPlatform();

  PathStyle Style() const override { return PathStyle{'/', false, false}; }
  bool IsLeadByte(unsigned char) const override { return false; }

  std::unique_ptr<DirListing> List(const std::string& dir) override;
  std::uint32_t Attributes(const std::string& path) override;
  bool CreateDirectories(const std::string& dir) override;
  bool MakeDirectories(const std::string& dir, std::string& outermost) override;
  bool Identity(const std::string& path, FileId& id) override;
  bool CopyNoOverwrite(const std::string& from, const std::string& to,
                       const std::function<void()>& give_way) override;
  bool EntryExists(const std::string& path) override;
  std::uint32_t ProbeDirectories(const std::string& dir) override;
  bool RemoveTemporary(const std::string& path) override;
  bool IsAbsent(std::uint32_t code) const override { return code == ENOENT || code == ENOTDIR; }
  bool IsTaken(std::uint32_t code) const override { return code == EEXIST; }
  bool IsOutOfDescriptors(std::uint32_t code) const override {
    return code == EMFILE || code == ENFILE;
  }
  bool FullPath(const std::string& path, std::string& full) override;

  std::unique_ptr<InputFile> OpenRead(const std::string& path, ShareMode) override;
  std::size_t FilesToHoldAhead() const override;

  std::uint32_t LastError() const override;
  std::string ErrorText(std::uint32_t code) override;

  std::string FromUtf16(const char16_t* units, std::size_t count) override;

  void SeedRandom(std::uint32_t seed) override;
  int RandomDigit() override;

  bool Facts(const std::string& path, FileFacts& facts) override;
  std::int64_t ClockNow() override;
  bool WriteComplete(const std::string& path, const std::string& content,
                     const std::function<void()>& give_way) override;

  double ThreadCpuSeconds() override;
  double ThreadQueuedSeconds() override;

 private:
  std::minstd_rand engine_;
};

}  // namespace veltrane
