#include "engine/collector.h"

#include <algorithm>
#include <new>

namespace veltrane {

namespace {

constexpr std::size_t kMessageBufferSize = 256;  // as the system's own text buffer

bool IsBuildName(const std::string& name) {
  static constexpr char kBuild[] = "BUILD";
  if (name.size() != sizeof(kBuild) - 1) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (AsciiUpper(name[i]) != kBuild[i]) return false;
  }
  return true;
}

// Reads until `wanted` bytes are in or the file ends.
bool ReadUpTo(InputFile& file, char* into, std::size_t wanted, std::size_t& got) {
  got = 0;
  while (got < wanted) {
    std::size_t n = 0;
    if (!file.Read(into + got, wanted - got, n)) return false;
    if (n == 0) break;
    got += n;
  }
  return true;
}

}  // namespace

Collector::Collector(Platform& platform, RunHost& host)
    : platform_(platform), host_(host), rules_(platform) {}

void Collector::SetSettings(const RunSettings& settings) {
  settings_ = settings;
  mirror_key_ = rules_.ComparisonKey(settings_.MirrorRoot);
}

RunOutcome Collector::Button2Click() {
  const std::string typed = host_.SourceText();
  const std::uint32_t attributes = platform_.Attributes(typed);
  if (attributes == kInvalidAttributes || (attributes & kAttrDirectory) == 0) {
    host_.AppendLog("\"" + typed + "\" DOESNOT Exist");
    return RunOutcome::kSourceMissing;
  }

  host_.SetGoEnabled(false);
  try {
    RunSettings settings;
    settings.FileExtList = host_.ExtListText();
    settings.TagText = host_.TagBoxText();

    // A relative source would put the mirror at the root of the drive, and
    // "src\." would put it inside the source: work from the full path.
    std::string source;
    if (!platform_.FullPath(typed, source)) source = typed;
    const char sep = rules_.Separator();
    if (!rules_.EndsWithSeparator(source)) source += sep;
    if (source != typed) host_.SetSourceText(source);

    settings.SourceRoot = source;
    settings.MirrorRoot = rules_.DirPart(rules_.DirPart(source)) + sep + "labz" + sep;
    SetSettings(settings);

    ScanFolder(settings_.SourceRoot);

    host_.AppendLog("Found files have been saved to " + settings_.MirrorRoot);
    host_.AppendLog("...........Done");
    host_.SetStatus("");
  } catch (...) {
    // The run is over either way; leaving Go! disabled would force a restart.
    host_.SetGoEnabled(true);
    throw;
  }
  host_.SetGoEnabled(true);
  return RunOutcome::kCompleted;
}

bool Collector::IsMirrorDir(const std::string& dir) const {
  return rules_.ComparisonKey(dir) == mirror_key_;
}

bool Collector::IsOfInterest(const std::string& name) const {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view ext = std::string_view(name).substr(dot);
  return settings_.FileExtList.find(ext) != std::string::npos;
}

void Collector::ScanFolder(const std::string& dir) {
  auto listing = platform_.List(dir);
  if (!listing) return;
  const char sep = rules_.Separator();
  std::string name;
  while (listing->Next(name)) {
    if (name != "." && name != "..") {
      const std::string path = dir + name;
      // Unreadable attributes come back all bits set and so count as a
      // directory; walking into one finds nothing.
      if (platform_.Attributes(path) & kAttrDirectory) {
        if (!IsBuildName(name)) {
          std::string sub = path + sep;
          // A mirror inside the source tree must not be walked, or every run
          // would copy the previous run's copies one level deeper.
          if (!IsMirrorDir(sub)) ScanFolder(sub);
        }
      } else if (IsOfInterest(name)) {
        LoadFileText(path);
        if (platform_.RandomDigit() == 0) host_.SetStatus(path);
        if (lines_.Contains(settings_.TagText)) CopyToMirror(dir, name);
      }
    }
    host_.PumpEvents();
  }
}

void Collector::CopyToMirror(const std::string& dir, const std::string& name) {
  // Every directory of the walk is the source root with names appended.
  const std::string rel = dir.substr(std::min(settings_.SourceRoot.size(), dir.size()));
  const std::string target = settings_.MirrorRoot + rel;
  // A failure here shows up as a failed copy, with the system's reason.
  platform_.CreateDirectories(target);
  const std::string from = dir + name;
  const std::string to = target + name;
  if (!platform_.CopyNoOverwrite(from, to)) {
    const std::uint32_t code = platform_.LastError();
    host_.AppendLog("Error in copy: " + SysText(code));
    host_.AppendLog(from + "  to  " + to);
  }
}

std::string SysText(Platform& platform, std::uint32_t code) {
  std::string text = platform.ErrorText(code);
  if (text.size() > kMessageBufferSize - 1) text.resize(kMessageBufferSize - 1);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

void Collector::RaiseFileError(const char* what, const std::string& path) {
  const std::uint32_t code = platform_.LastError();
  std::string message = std::string(what) + " \"" + path + "\"";
  const std::string reason = SysText(code);
  if (!reason.empty()) message += ": " + reason;
  throw FileError(message);
}

bool Collector::ReadAll(InputFile& file, std::string& into) {
  std::size_t used = into.size();
  const std::uint64_t hint = file.SizeHint();
  // One byte beyond the expected size, so the end is seen without a regrow.
  std::size_t capacity = used + static_cast<std::size_t>(hint) + 1;
  if (capacity < used + 4096) capacity = used + 4096;
  for (;;) {
    into.resize(capacity);
    std::size_t got = 0;
    if (!file.Read(into.data() + used, capacity - used, got)) {
      into.resize(used);
      return false;
    }
    used += got;
    if (got == 0) break;
    if (used == capacity) capacity *= 2;
  }
  into.resize(used);
  return true;
}

void Collector::LoadFileText(const std::string& path) {
  try {
    // Others may go on reading and writing the file while it is examined.
    auto probe = platform_.OpenRead(path, ShareMode::kReadWrite);
    if (!probe) RaiseFileError("Cannot open file", path);
    char head[2] = {};
    std::size_t got = 0;
    if (!ReadUpTo(*probe, head, 2, got)) RaiseFileError("Cannot read file", path);

    if (got == 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
        static_cast<unsigned char>(head[1]) == 0xFE) {
      raw_.clear();
      if (!ReadAll(*probe, raw_)) RaiseFileError("Cannot read file", path);
      const std::size_t count = raw_.size() / 2;  // a final odd byte is dropped
      units_.resize(count);
      for (std::size_t i = 0; i < count; ++i) {
        units_[i] = static_cast<char16_t>(static_cast<unsigned char>(raw_[2 * i]) |
                                          (static_cast<unsigned char>(raw_[2 * i + 1]) << 8));
      }
      lines_.BeginSingle() = platform_.FromUtf16(units_.data(), count);
      return;
    }

    // ANSI text is read through a second open that denies writers, so a
    // file being written by another program fails here and ends the run.
    auto text_file = platform_.OpenRead(path, ShareMode::kRead);
    if (!text_file) RaiseFileError("Cannot open file", path);
    std::string& text = lines_.BeginAnsi();
    if (!ReadAll(*text_file, text)) {
      lines_.Clear();
      RaiseFileError("Cannot read file", path);
    }
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
  } catch (const std::bad_alloc&) {
    lines_.Clear();
    throw FileError("Out of memory reading file \"" + path + "\"");
  }
}

}  // namespace veltrane
