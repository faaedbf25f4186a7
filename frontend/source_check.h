#pragma once
// Sources typed into the window that a run cannot have been meant to
// start from, and the quotes a path copied from the shell comes with.

#include <string>

#include "engine/paths.h"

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

}  // namespace veltrane
