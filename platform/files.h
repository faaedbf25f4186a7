#pragma once
// Small file services of the console host, beside the walk's own seam.

#include <cstdint>
#include <string>

namespace veltrane {

// Renames the complete file `from` to `to`, replacing what is there, so
// that `to` is never seen half-written. False, with the system's code for
// Platform::ErrorText, when it cannot.
bool PublishFile(const std::string& from, const std::string& to, std::uint32_t& code);

// A path as the program shows it (the ANSI code page on Windows, bytes on
// POSIX) in UTF-8; what does not convert becomes U+FFFD, never invalid
// UTF-8.
std::string ShownToUtf8(const std::string& shown);

}  // namespace veltrane
