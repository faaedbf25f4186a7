#pragma once
// What one collection runs with, fixed at its start and read by every stage
// beneath the collector: the walk, the copy, the index, the report.

#include <string>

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

}  // namespace veltrane
