// The walk's questions of identity: whether a directory is the mirror,
// however it is reached, or one already on the walk path, so that the walk
// neither copies copies nor loops.

#include "engine/tree_walk.h"

namespace veltrane {

namespace {

// Deeper than any path: a climb to the root that never ends stops here.
constexpr int kMaxClimb = 4096;

}  // namespace

bool TreeWalk::IsMirrorDir(const std::string& dir) const {
  return rules_.ComparisonKey(dir) == mirror_key_;
}

void TreeWalk::AskMirrorIdentity() {
  FileId mirror;
  if (!mirror_id_ && platform_.Identity(settings_.MirrorRoot, mirror)) mirror_id_ = mirror;
}

std::optional<std::string> TreeWalk::InsideMirror(const std::string& dir) {
  if (!mirror_id_) return std::nullopt;
  // Each ".." as the system climbs it, from what `dir` leads to; the root
  // is its own parent.
  std::string up = dir;
  FileId previous;
  for (int depth = 0; depth < kMaxClimb; ++depth) {
    FileId id;
    if (!platform_.Identity(up, id)) return std::nullopt;
    if (id == *mirror_id_) return settings_.MirrorRoot;
    if (depth > 0 && id == previous) return std::nullopt;
    previous = id;
    up += std::string("..") + rules_.Separator();
  }
  return std::nullopt;
}

bool TreeWalk::IsTheMirror(const std::string& dir, const Listing& listing) {
  if (!mirror_id_) return false;
  FileId id;
  if (listing.id) {
    id = *listing.id;
  } else if (!platform_.Identity(dir, id)) {
    return false;
  }
  return id == *mirror_id_;
}

std::optional<std::string> TreeWalk::LoopTarget(const std::string& sub) {
  FileId id;
  // What cannot be identified cannot be listed either; the listing says why.
  if (!platform_.Identity(sub, id)) return std::nullopt;
  for (Frame& frame : frames_) {
    if (!frame.id_tried) {
      frame.id_tried = true;
      FileId frame_id;
      if (platform_.Identity(frame.dir, frame_id)) frame.id = frame_id;
    }
    if (frame.id && *frame.id == id) return frame.dir;
  }
  // The mirror may appear during the run; ask again until it exists.
  AskMirrorIdentity();
  if (mirror_id_ && *mirror_id_ == id) return settings_.MirrorRoot;
  return std::nullopt;
}

}  // namespace veltrane
