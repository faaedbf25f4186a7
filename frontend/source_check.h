#pragma once
// Sources typed into the window that a run cannot have been meant to
// start from, and the quotes a path copied from the shell comes with.

#include <string>

#include "engine/paths.h"
#include "platform/platform.h"

namespace veltrane {

// `typed` without one pair of double quotes around it, as the shell's
// "Copy as path" gives a path; anything else as typed.
std::string WithoutQuotes(const std::string& typed);

// True when the full path `full` is the root of a drive (or of the file
// system): a run from there would walk the whole drive, the mirror inside it.
bool IsDriveRoot(const PathRules& rules, const std::string& full);

// True when the full path `full`, or a directory above it, is named as a
// mirror tree is: a run from there would collect copies, or the mirror onto
// itself.
bool IsInMirrorTree(const PathRules& rules, const std::string& full);

// True when `typed` names a drive alone ("Z:"): the run takes it as the
// text followed by the separator, the drive's root.
bool IsBareDrive(const std::string& typed);

// True when the full path `full`, or a directory above it, is the very
// directory its own mirror tree is (a link or junction leading there, by
// any name): compared by the system's identity of each, so a name proves
// nothing either way.
bool IsLinkIntoMirror(Platform& platform, const PathRules& rules, const std::string& full);

}  // namespace veltrane
