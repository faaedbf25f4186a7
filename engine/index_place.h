#pragma once
// Where the index of a collection may be kept. Never inside the source
// tree (the run would collect its own index, a different file each run),
// nor inside the mirror (it would stand there as a file no source accounts
// for), whatever path or link leads there.

#include <string>

#include "engine/paths.h"
#include "platform/platform.h"

namespace veltrane {

// Why the directory `dir` may not hold the index of the collection whose
// source and mirror roots (full paths ending in the separator) are given;
// empty when it may. `full` is `dir` made full as the run's source is, and
// ending in the separator: the directory the index goes to.
std::string IndexPlaceProblem(Platform& platform, const PathRules& rules, const std::string& dir,
                              const std::string& source_root, const std::string& mirror_root,
                              std::string& full);

// The same for the report file `file` (the run's other output), which also
// must be a plain file where it stands already: anything else (a
// directory, a pipe, a device) is refused rather than replaced.
std::string ReportPlaceProblem(Platform& platform, const PathRules& rules, const std::string& file,
                               const std::string& source_root, const std::string& mirror_root);

}  // namespace veltrane
