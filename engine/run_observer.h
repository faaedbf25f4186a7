#pragma once
// What a run tells whoever wants to account for every file, beyond the log:
// the console host's report and summary. Called on the run's thread, in the
// walk's order. Every call has a default that ignores it.

#include <cstdint>
#include <string>

namespace veltrane {

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // A listed entry that is a file, of interest or not.
  virtual void FileListed() {}
  // A file of interest was searched; `tagged` when it holds the marker.
  virtual void FileExamined(const std::string& /*path*/, bool /*tagged*/) {}
  virtual void Copied(const std::string& /*from*/, const std::string& /*to*/) {}
  // The copy was refused with `code`: an entry stands at `to`. In a dry
  // run, `code` is 0 and the copy would be refused.
  virtual void CopyRefused(const std::string& /*from*/, const std::string& /*to*/,
                           std::uint32_t /*code*/) {}
  // The copy (or the making of its directory) failed with `code`, or in a
  // dry run would.
  virtual void CopyFailed(const std::string& /*from*/, const std::string& /*to*/,
                          std::uint32_t /*code*/) {}
  // A dry run would have copied `from` to `to`.
  virtual void WouldCopy(const std::string& /*from*/, const std::string& /*to*/) {}
  // An entry the walk could not examine, with the log's reason.
  virtual void PassedOver(const std::string& /*path*/, const std::string& /*reason*/) {}
  // A temporary an interrupted copy left in the mirror was removed.
  virtual void LeftoverRemoved(const std::string& /*path*/) {}
  // A temporary an interrupted copy left stays, for `reason`.
  virtual void LeftoverKept(const std::string& /*path*/, const std::string& /*reason*/) {}
};

}  // namespace veltrane
