// Making the fake's directories, and what stands in the way of one.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/fake/support.h"

namespace veltrane {

using fake::kErrorFilenameTooLong;
using fake::kMaxPath;

bool FakePlatform::MakeDirs(const std::vector<std::string>& components, std::uint32_t attributes,
                            std::size_t from) {
  std::vector<std::string> prefix;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string parent = Key(prefix);
    prefix.push_back(components[i]);
    if (i < from) continue;
    ++directory_steps_;
    const std::string key = Key(prefix);
    auto fault = mkdir_faults_.find(key);
    if (fault != mkdir_faults_.end()) return Fail(fault->second);
    auto it = nodes_.find(key);
    if (it != nodes_.end()) {
      if (!it->second.dir) return Fail(kErrorPathNotFound);
      continue;
    }
    const bool drive = i == 0 && style_.drive_colon;
    NewNode(key, Node{components[i], true, drive ? kAttrDirectory : attributes});
    nodes_[parent].children.push_back(key);
  }
  return true;
}

bool FakePlatform::CreateDirectories(const std::string& dir) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++mkdir_calls_;
  if (Resolve(dir).size() >= kMaxPath) return Fail(kErrorFilenameTooLong);
  return MakeDirs(Components(Resolve(dir)), kAttrDirectory);
}

bool FakePlatform::MakeDirectoriesBelow(const std::string& standing, const std::string& dir,
                                        std::string& made) {
  made.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  ++mkdir_calls_;
  if (Resolve(dir).size() >= kMaxPath) return Fail(kErrorFilenameTooLong);
  const auto components = Components(Resolve(dir));
  const auto above = Components(Resolve(standing));
  auto it = nodes_.find(Key(above));
  const bool stands = it != nodes_.end() && it->second.dir && above.size() < components.size() &&
                      Key(std::vector<std::string>(
                          components.begin(), components.begin() + above.size())) == Key(above);
  return MakeDirs(components, kAttrDirectory, stands ? above.size() : 0);
}

std::uint32_t FakePlatform::ProbeDirectories(const std::string& dir) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> prefix;
  for (const std::string& part : Components(Resolve(dir))) {
    prefix.push_back(part);
    auto it = nodes_.find(Key(prefix));
    if (it == nodes_.end()) return 0;
    if (!it->second.dir) return kErrorPathNotFound;
  }
  return 0;
}

}  // namespace veltrane
