// The fake's path rules: components, the keys that compare them, links
// followed, and full paths made lexically against its current directory.

#include "engine/paths.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake/fake_platform.h"

namespace veltrane {

bool FakePlatform::IsLeadByte(unsigned char byte) const {
  return cp936_ && byte >= 0x81 && byte <= 0xFE;
}

std::vector<std::string> FakePlatform::Components(const std::string& path) const {
  std::vector<std::string> parts;
  std::string part;
  ForEachChar(path, IsLead(), [&](std::size_t at, std::size_t width) {
    if (width == 1 && path[at] == style_.separator) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.append(path, at, width);
    }
    return true;
  });
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string FakePlatform::Key(const std::string& path) const {
  // Like the system, an empty path names nothing, not the current directory.
  if (path.empty()) return "\x02";
  return Key(Components(Resolve(path)));
}

std::string FakePlatform::Key(const std::vector<std::string>& components) const {
  std::string key;
  for (const auto& c : components) {
    key += '\x01';
    for (char ch : c) {
      if (style_.case_insensitive && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
      key += ch;
    }
  }
  return key;
}

std::optional<std::string> FakePlatform::RealKey(const std::string& path) const {
  if (path.empty()) return std::nullopt;
  std::vector<std::string> rest = Components(Resolve(path));
  std::vector<std::string> done;
  int hops = 0;
  std::size_t i = 0;
  while (i < rest.size()) {
    done.push_back(rest[i++]);
    auto it = nodes_.find(Key(done));
    if (it == nodes_.end() || it->second.link.empty()) continue;
    // Like the system, give up on links that nest too deep.
    if (++hops > 40) return std::nullopt;
    std::vector<std::string> next = Components(Resolve(it->second.link));
    next.insert(next.end(), rest.begin() + static_cast<std::ptrdiff_t>(i), rest.end());
    rest = std::move(next);
    done.clear();
    i = 0;
  }
  return Key(done);
}

std::string FakePlatform::Resolve(const std::string& path) const {
  std::string full;
  const char sep = style_.separator;
  std::string input = path;
  const bool has_drive = style_.drive_colon && input.size() >= 2 && input[1] == ':';
  if (has_drive && (input.size() == 2 || input[2] != sep)) {
    input = input.substr(0, 2) + sep + input.substr(2);  // drive-relative: from its root
  } else if (!has_drive && (input.empty() || input[0] != sep)) {
    input = cwd_ + sep + input;
  } else if (!has_drive && style_.drive_colon) {
    input = cwd_.substr(0, 2) + input;  // rooted: on the current drive
  }
  std::vector<std::string> out;
  for (const auto& part : Components(input)) {
    if (part == ".") continue;
    if (part == "..") {
      if (out.size() > (style_.drive_colon ? 1u : 0u)) out.pop_back();
      continue;
    }
    out.push_back(part);
  }
  full = style_.drive_colon ? "" : std::string(1, sep);
  for (std::size_t i = 0; i < out.size(); ++i) {
    full += out[i];
    if (i + 1 < out.size()) full += sep;
  }
  // Either text may end in a character whose second byte is the separator's.
  const bool trailing = EndsWithChar(path, sep, IsLead());
  if (trailing || (style_.drive_colon && out.size() == 1)) {
    if (!EndsWithChar(full, sep, IsLead())) full += sep;
  }
  return full;
}

bool FakePlatform::FullPath(const std::string& path, std::string& full) {
  full = Resolve(path);
  return true;
}

}  // namespace veltrane
