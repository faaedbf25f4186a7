#include "platform/fake_platform.h"

#include <algorithm>

namespace veltrane {

namespace {

// Like the ANSI functions, paths stop at MAX_PATH: a walk that runs away
// into its own output ends there instead of running forever.
constexpr std::size_t kMaxPath = 260;
constexpr std::uint32_t kErrorFilenameTooLong = 206;

class FakeListing : public DirListing {
 public:
  FakeListing(const std::map<std::string, FakePlatform::Node>& nodes, const FakePlatform::Node& dir,
              bool dots)
      : nodes_(nodes), dir_(dir), dots_(dots ? 2 : 0) {}

  // Reads the directory live, by index, so entries made during the walk
  // show up the way they can on a real file system.
  bool Next(std::string& name) override {
    if (dots_ > 0) {
      name = dots_-- == 2 ? "." : "..";
      return true;
    }
    if (index_ >= dir_.children.size()) return false;
    name = nodes_.at(dir_.children[index_++]).name;
    return true;
  }

 private:
  const std::map<std::string, FakePlatform::Node>& nodes_;
  const FakePlatform::Node& dir_;
  int dots_;
  std::size_t index_ = 0;
};

class FakeFile : public InputFile {
 public:
  FakeFile(std::string bytes, std::optional<std::uint32_t> read_fault, std::uint32_t& last_error)
      : bytes_(std::move(bytes)), read_fault_(read_fault), last_error_(last_error) {}

  bool Read(char* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    if (read_fault_) {
      last_error_ = *read_fault_;
      return false;
    }
    got = std::min(size, bytes_.size() - pos_);
    std::copy_n(bytes_.data() + pos_, got, buffer);
    pos_ += got;
    return true;
  }
  std::uint64_t SizeHint() override { return bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
  std::optional<std::uint32_t> read_fault_;
  std::uint32_t& last_error_;
};

}  // namespace

FakePlatform::FakePlatform(PathStyle style) : style_(style), draw_([] { return 1; }) {
  nodes_[""] = Node{"", true, kAttrDirectory, {}, {}};
  cwd_ =
      style_.drive_colon ? std::string("C:") + style_.separator : std::string(1, style_.separator);
  texts_[kErrorFileNotFound] = "Fake: the file is not there.\r\n";
  texts_[kErrorPathNotFound] = "Fake: the path is not there.\r\n";
  texts_[kErrorAccessDenied] = "Fake: access is denied.\r\n";
  texts_[kErrorSharingViolation] = "Fake: the file is in use.\r\n";
  texts_[kErrorFileExists] = "Fake: the file exists.  \r\n";
}

bool FakePlatform::IsLeadByte(unsigned char byte) const {
  return cp936_ && byte >= 0x81 && byte <= 0xFE;
}

std::vector<std::string> FakePlatform::Components(const std::string& path) const {
  std::vector<std::string> parts;
  std::string part;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (IsLeadByte(byte) && i + 1 < path.size()) {
      part += path[i];
      part += path[++i];
    } else if (path[i] == style_.separator) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += path[i];
    }
  }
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

FakePlatform::Node* FakePlatform::Find(const std::string& path) {
  auto it = nodes_.find(Key(path));
  return it == nodes_.end() ? nullptr : &it->second;
}

const FakePlatform::Node* FakePlatform::Find(const std::string& path) const {
  auto it = nodes_.find(Key(path));
  return it == nodes_.end() ? nullptr : &it->second;
}

bool FakePlatform::MakeDirs(const std::vector<std::string>& components, std::uint32_t attributes) {
  std::vector<std::string> prefix;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string parent = Key(prefix);
    prefix.push_back(components[i]);
    const std::string key = Key(prefix);
    auto fault = mkdir_faults_.find(key);
    if (fault != mkdir_faults_.end()) return Fail(fault->second);
    auto it = nodes_.find(key);
    if (it != nodes_.end()) {
      if (!it->second.dir) return Fail(kErrorPathNotFound);
      continue;
    }
    const bool drive = i == 0 && style_.drive_colon;
    nodes_[key] = Node{components[i], true, drive ? kAttrDirectory : attributes, {}, {}};
    nodes_[parent].children.push_back(key);
  }
  return true;
}

void FakePlatform::AddDir(const std::string& path, std::uint32_t attributes) {
  MakeDirs(Components(Resolve(path)), attributes | kAttrDirectory);
}

void FakePlatform::AddFile(const std::string& path, const std::string& bytes,
                           std::uint32_t attributes) {
  auto parts = Components(Resolve(path));
  const std::string name = parts.back();
  parts.pop_back();
  MakeDirs(parts, kAttrDirectory);
  const std::string parent = Key(parts);
  parts.push_back(name);
  const std::string key = Key(parts);
  if (nodes_.find(key) == nodes_.end()) nodes_[parent].children.push_back(key);
  nodes_[key] = Node{name, false, attributes & ~kAttrDirectory, bytes, {}};
}

std::optional<std::string> FakePlatform::FileContent(const std::string& path) const {
  const Node* node = Find(path);
  if (!node || node->dir) return std::nullopt;
  return node->bytes;
}

bool FakePlatform::IsDir(const std::string& path) const {
  const Node* node = Find(path);
  return node && node->dir;
}

std::vector<std::string> FakePlatform::FilesBelow(const std::string& dir) const {
  std::vector<std::string> files;
  const Node* top = Find(dir);
  if (!top || !top->dir) return files;
  std::function<void(const Node&, const std::string&)> visit = [&](const Node& node,
                                                                   const std::string& rel) {
    for (const auto& key : node.children) {
      const Node& child = nodes_.at(key);
      const std::string path = rel.empty() ? child.name : rel + style_.separator + child.name;
      if (child.dir) {
        visit(child, path);
      } else {
        files.push_back(path);
      }
    }
  };
  visit(*top, "");
  return files;
}

void FakePlatform::FailAttributes(const std::string& path) { attribute_faults_[Key(path)] = true; }
void FakePlatform::FailOpen(const std::string& path, std::uint32_t code,
                            std::optional<ShareMode> share) {
  open_faults_[Key(path)] = {code, share};
}
void FakePlatform::FailRead(const std::string& path, std::uint32_t code) {
  read_faults_[Key(path)] = code;
}
void FakePlatform::FailCreateDirectory(const std::string& path, std::uint32_t code) {
  mkdir_faults_[Key(path)] = code;
}
void FakePlatform::FailCopyTo(const std::string& path, std::uint32_t code) {
  copy_faults_[Key(path)] = code;
}

std::unique_ptr<DirListing> FakePlatform::List(const std::string& dir) {
  const auto parts = Components(Resolve(dir));
  const Node* node = Find(dir);
  if (!node || !node->dir) {
    Fail(kErrorPathNotFound);
    return nullptr;
  }
  // A drive's root directory has no "." and ".." entries.
  const bool root = parts.size() <= (style_.drive_colon ? 1u : 0u);
  return std::make_unique<FakeListing>(nodes_, *node, !root);
}

std::uint32_t FakePlatform::Attributes(const std::string& path) {
  const std::string key = Key(path);
  if (attribute_faults_.count(key)) {
    last_error_ = kErrorAccessDenied;
    return kInvalidAttributes;
  }
  auto it = nodes_.find(key);
  if (it == nodes_.end() || key.empty()) {
    last_error_ = kErrorFileNotFound;
    return kInvalidAttributes;
  }
  return it->second.attributes;
}

bool FakePlatform::CreateDirectories(const std::string& dir) {
  if (Resolve(dir).size() >= kMaxPath) return Fail(kErrorFilenameTooLong);
  return MakeDirs(Components(Resolve(dir)), kAttrDirectory);
}

bool FakePlatform::CopyNoOverwrite(const std::string& from, const std::string& to) {
  ++copies_attempted_;
  if (Resolve(to).size() >= kMaxPath) return Fail(kErrorFilenameTooLong);
  auto fault = copy_faults_.find(Key(to));
  if (fault != copy_faults_.end()) return Fail(fault->second);
  const Node* source = Find(from);
  if (!source || source->dir) return Fail(kErrorFileNotFound);
  auto parts = Components(Resolve(to));
  const std::string name = parts.back();
  parts.pop_back();
  auto parent = nodes_.find(Key(parts));
  if (parent == nodes_.end() || !parent->second.dir) return Fail(kErrorPathNotFound);
  parts.push_back(name);
  const std::string key = Key(parts);
  if (nodes_.count(key)) return Fail(kErrorFileExists);
  Node copy = *source;
  copy.name = name;
  nodes_[key] = copy;
  parent->second.children.push_back(key);
  return true;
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
  const bool trailing = !path.empty() && path.back() == sep;
  if (trailing || (style_.drive_colon && out.size() == 1)) {
    if (full.empty() || full.back() != sep) full += sep;
  }
  return full;
}

bool FakePlatform::FullPath(const std::string& path, std::string& full) {
  full = Resolve(path);
  return true;
}

std::unique_ptr<InputFile> FakePlatform::OpenRead(const std::string& path, ShareMode share) {
  const std::string key = Key(path);
  auto fault = open_faults_.find(key);
  if (fault != open_faults_.end() && (!fault->second.second || *fault->second.second == share)) {
    Fail(fault->second.first);
    return nullptr;
  }
  auto it = nodes_.find(key);
  if (it == nodes_.end()) {
    Fail(kErrorFileNotFound);
    return nullptr;
  }
  if (it->second.dir) {
    Fail(kErrorAccessDenied);
    return nullptr;
  }
  std::optional<std::uint32_t> read_fault;
  if (auto r = read_faults_.find(key); r != read_faults_.end()) read_fault = r->second;
  return std::make_unique<FakeFile>(it->second.bytes, read_fault, last_error_);
}

std::string FakePlatform::ErrorText(std::uint32_t code) {
  auto it = texts_.find(code);
  return it == texts_.end() ? std::string() : it->second;
}

std::string FakePlatform::FromUtf16(const char16_t* units, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (auto it = utf16_map_.find(units[i]); it != utf16_map_.end()) {
      out += it->second;
    } else if (units[i] < 0x80) {
      out += static_cast<char>(units[i]);
    } else {
      out += '?';
    }
  }
  return out;
}

}  // namespace veltrane
