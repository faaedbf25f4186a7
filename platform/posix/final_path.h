#pragma once
// Whether a descriptor is open on the very entry a path names, reached
// through no link on the way.

#include <string>

namespace veltrane::posix {

// Whether the file open as `fd` is the entry `path` names itself, reached
// through no link anywhere on the way: the kernel's own path of the open
// file is `path` made full. False where the kernel cannot tell, and for a
// path that climbs with "..", which only the kernel may resolve.
bool IsReachedAs(int fd, const std::string& path);

}  // namespace veltrane::posix
