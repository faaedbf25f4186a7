#pragma once
// Small file services of the console host, beside the walk's own seam.

#include <cstdint>
#include <functional>
#include <string>

namespace veltrane {

// Writes `content` to `path` so that `path` is never seen half-written: to
// a temporary of the program's own beside it, created new under a unique
// name (never through an entry standing there, a link included), then
// renamed over `path`, replacing what is there (a link itself, not what it
// leads to). False, with the system's code for Platform::ErrorText, when
// it cannot; the temporary is gone then. `give_way` (may be empty) is
// called between the chunks and before the file is published; when it
// throws, the temporary goes, nothing is published and the exception
// passes on. Published while the temporary is still held, so that no
// other run's sweep of the directory takes it meanwhile.
bool WriteFileComplete(const std::string& path, const std::string& content, std::uint32_t& code,
                       const std::function<void()>& give_way);

// Where the program keeps what it may always make again (the index of each
// collection): the user's cache directory of the platform, ending in the
// separator (%LOCALAPPDATA%\Veltrane\ on Windows, $XDG_CACHE_HOME/veltrane/
// or ~/.cache/veltrane/ elsewhere). Empty when the system names none.
std::string DefaultCacheDirectory();

// A path as the program shows it (the ANSI code page on Windows, bytes on
// POSIX) in UTF-8; what does not convert becomes U+FFFD, never invalid
// UTF-8.
std::string ShownToUtf8(const std::string& shown);

}  // namespace veltrane
