#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/paths.h"
#include "engine/port.h"
#include "engine/work_lines.h"
#include "platform/platform.h"

namespace veltrane {

inline constexpr const char* kDefaultExtList =
    ".c;.h;.bat;.xml;.txt;.asl;.inf;.dsc;.fdf;.bat;.asm;.uni;.vfi;.vfr";
inline constexpr const char* kDefaultTag = "Tag_SC";

// Fixed at the start of every run, read by the walk and the copy, and kept
// until the next run.
struct RunSettings {
  std::string SourceRoot;   // ends in the separator
  std::string MirrorRoot;   // ends in the separator, "labz" its last element
  std::string FileExtList;  // as typed; searched as one text
  std::string TagText;      // as typed
};

// A file that could not be opened or read, or did not fit in memory. Ends
// the run; its text names the file and the system's reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class RunOutcome { kCompleted, kSourceMissing };

// The system's text for `code`, without trailing blanks, breaks and full
// stops, cut to 255 characters; empty when the system has none.
std::string SysText(Platform& platform, std::uint32_t code);

// One collection run and the walk beneath it.
class Collector {
 public:
  Collector(Platform& platform, RunHost& host);

  // Runs one collection from the host's boxes. Throws FileError (or
  // std::bad_alloc) when a file cannot be read; Go! is enabled again first.
  RunOutcome Button2Click();

  // Walks `dir` (ending in the separator) and all its subdirectories but
  // "build" ones and the mirror itself.
  void ScanFolder(const std::string& dir);
  // Copies `dir` + `name` into the mirror tree; logs a failure, never throws.
  void CopyToMirror(const std::string& dir, const std::string& name);
  // Replaces the work lines by the text of the file at `path`.
  void LoadFileText(const std::string& path);
  std::string SysText(std::uint32_t code) { return veltrane::SysText(platform_, code); }

  // Sets the settings directly, as the run does at its start (for tests
  // that drive the walk alone).
  void SetSettings(const RunSettings& settings);
  const RunSettings& Settings() const { return settings_; }
  const WorkLines& Lines() const { return lines_; }
  const PathRules& Rules() const { return rules_; }

 private:
  bool IsOfInterest(const std::string& name) const;
  bool IsMirrorDir(const std::string& dir) const;
  [[noreturn]] void RaiseFileError(const char* what, const std::string& path);
  bool ReadAll(InputFile& file, std::string& into);

  Platform& platform_;
  RunHost& host_;
  PathRules rules_;
  RunSettings settings_;
  std::string mirror_key_;
  WorkLines lines_;
  std::string raw_;  // reused for UTF-16 files
  std::u16string units_;
};

}  // namespace veltrane
