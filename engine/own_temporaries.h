#pragma once
// The program's own temporaries outside the mirror: an index or a report
// being written, left behind when the process was killed before it could
// publish or remove them.

#include <string>
#include <vector>

#include "engine/paths.h"
#include "platform/platform.h"

namespace veltrane {

struct RunSettings;

// Whether a listed entry may be one of the program's temporaries: named in
// their form, and listed as a plain file or as what the listing does not
// tell. Links, directories and devices never are; the platform checks the
// rest again as it removes them.
bool MayBeOwnTemporary(const DirEntry& entry);

// Removes from the directory `dir` every temporary of the program's own
// that no live run holds (a plain file reached without a link, named in
// their form) and gives the paths removed. Removes nothing where `dir`
// lies inside the source or the mirror of `settings`: a file of that form
// there is a source's, or its copy, which the mirror's own sweep weighs.
std::vector<std::string> SweepOwnTemporaries(Platform& platform, const PathRules& rules,
                                             const std::string& dir, const RunSettings& settings);

}  // namespace veltrane
