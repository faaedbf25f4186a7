#pragma once
// How the run words what the system says: a code's text, and the error of a
// file that ends the run.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/platform.h"

namespace veltrane {

// A file that could not be opened or read, or did not fit in memory. Ends
// the run; its text names the file and the system's reason.
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& message, std::string path, std::string reason)
      : std::runtime_error(message), path_(std::move(path)), reason_(std::move(reason)) {}
  const std::string& path() const { return path_; }
  // The system's text alone, without the file.
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// The system's text for `code`, without trailing blanks, breaks and full
// stops, cut to 255 characters; empty when the system has none.
std::string SysText(Platform& platform, std::uint32_t code);

}  // namespace veltrane
