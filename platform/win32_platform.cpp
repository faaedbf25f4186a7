#include "platform/win32_platform.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/win32_handles.h"

namespace veltrane {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 code units are Windows' WCHAR");

using win32::UniqueFind;
using win32::UniqueHandle;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Positions of the separators of `path` that are single-byte characters.
std::vector<std::size_t> SeparatorPositions(const std::string& path) {
  std::vector<std::size_t> seps;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (::IsDBCSLeadByte(byte) && i + 1 < path.size()) {
      ++i;  // the trail byte may have the value of "\"
    } else if (IsSeparator(path[i])) {
      seps.push_back(i);
    }
  }
  return seps;
}

// Length of the root of `path`: "C:\" (3), "C:" (2), "\" (1),
// "\\server\share" (without the separator after it), "\\?\C:\", or 0 for a
// relative path.
std::size_t RootLength(const std::string& path, const std::vector<std::size_t>& seps) {
  auto next_separator = [&](std::size_t from) {
    auto it = std::lower_bound(seps.begin(), seps.end(), from);
    return it == seps.end() ? path.size() : *it;
  };
  auto drive_at = [&](std::size_t at) {
    return path.size() >= at + 2 && IsAsciiLetter(path[at]) && path[at + 1] == ':';
  };
  auto drive_root = [&](std::size_t at) {
    return at + 2 + (path.size() > at + 2 && IsSeparator(path[at + 2]) ? 1 : 0);
  };

  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    std::size_t pos = 2;
    if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && IsSeparator(path[3])) {
      pos = 4;
      if (path.size() >= pos + 4 && ::_strnicmp(path.c_str() + pos, "UNC", 3) == 0 &&
          IsSeparator(path[pos + 3])) {
        pos += 4;  // \\?\UNC\server\share
      } else if (drive_at(pos)) {
        return drive_root(pos);
      } else {
        return next_separator(pos);  // a device name
      }
    }
    const std::size_t server_end = next_separator(pos);
    if (server_end >= path.size()) return path.size();
    return next_separator(server_end + 1);
  }
  if (drive_at(0)) return drive_root(0);
  if (!path.empty() && IsSeparator(path[0])) return 1;
  return 0;
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

class Win32Listing final : public DirListing {
 public:
  Win32Listing(HANDLE find, const WIN32_FIND_DATAA& first) : find_(find), data_(first) {}

  bool Next(std::string& name) override {
    if (done_) return false;
    if (!pending_) {
      if (!::FindNextFileA(find_.get(), &data_)) {
        done_ = true;
        return false;
      }
    }
    pending_ = false;
    name = data_.cFileName;
    return true;
  }

 private:
  UniqueFind find_;
  WIN32_FIND_DATAA data_;
  bool pending_ = true;  // the entry FindFirstFileA gave is not yet handed out
  bool done_ = false;
};

class Win32InputFile final : public InputFile {
 public:
  Win32InputFile(UniqueHandle handle, std::uint32_t& last_error)
      : handle_(std::move(handle)), last_error_(last_error) {}

  bool Read(char* buffer, std::size_t size, std::size_t& got) override {
    // ReadFile counts in DWORDs; a request beyond that is cut, which the
    // caller's read loop absorbs.
    const auto ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD read = 0;
    if (!::ReadFile(handle_.get(), buffer, ask, &read, nullptr)) {
      last_error_ = ::GetLastError();
      got = 0;
      return false;
    }
    got = read;
    return true;
  }

  std::uint64_t SizeHint() override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_.get(), &size) || size.QuadPart < 0) return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

 private:
  UniqueHandle handle_;
  std::uint32_t& last_error_;
};

}  // namespace

std::vector<std::string> DirectoryChain(const std::string& dir) {
  const std::vector<std::size_t> seps = SeparatorPositions(dir);
  const std::size_t root = RootLength(dir, seps);
  std::vector<std::string> chain;
  if (root > 0) chain.push_back(dir.substr(0, root));
  // Every single-byte separator past the root that follows a character
  // other than a separator ends an element; so does the end of the text.
  std::size_t previous_sep = std::string::npos;
  for (const std::size_t sep : seps) {
    const bool follows_separator = previous_sep != std::string::npos && previous_sep + 1 == sep;
    previous_sep = sep;
    if (sep <= root || follows_separator || sep == 0) continue;
    chain.push_back(dir.substr(0, sep));
  }
  const bool ends_in_separator = !seps.empty() && seps.back() + 1 == dir.size();
  if (dir.size() > root && !ends_in_separator) chain.push_back(dir);
  return chain;
}

Win32Platform::Win32Platform() {
  random_.seed(
      static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
}

PathStyle Win32Platform::Style() const { return PathStyle{'\\', true, true}; }

bool Win32Platform::IsLeadByte(unsigned char byte) const { return ::IsDBCSLeadByte(byte) != 0; }

void Win32Platform::KeepLastError() { last_error_ = ::GetLastError(); }

std::unique_ptr<DirListing> Win32Platform::List(const std::string& dir) {
  const std::string pattern = dir + "\\*.*";
  WIN32_FIND_DATAA data;
  HANDLE find = ::FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    KeepLastError();
    return nullptr;
  }
  return std::make_unique<Win32Listing>(find, data);
}

std::uint32_t Win32Platform::Attributes(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) KeepLastError();
  return attributes;
}

bool Win32Platform::CreateDirectories(const std::string& dir) {
  const std::vector<std::string> chain = DirectoryChain(dir);
  if (chain.empty()) {
    last_error_ = ERROR_PATH_NOT_FOUND;
    return false;
  }
  // Look from the innermost directory outwards for the first one that
  // exists, then create the rest inwards: only what is missing is created,
  // so existing parents that we may not write to (a share, a drive root)
  // never make the call fail.
  std::size_t missing = chain.size();
  while (missing > 0 && !IsDirectory(chain[missing - 1])) --missing;
  for (std::size_t i = missing; i < chain.size(); ++i) {
    if (!::CreateDirectoryA(chain[i].c_str(), nullptr)) {
      const DWORD error = ::GetLastError();
      // Someone else may have made it meanwhile; only its absence counts.
      if (!IsDirectory(chain[i])) {
        last_error_ = error;
        return false;
      }
    }
  }
  return true;
}

bool Win32Platform::CopyNoOverwrite(const std::string& from, const std::string& to) {
  if (::CopyFileA(from.c_str(), to.c_str(), TRUE)) return true;
  KeepLastError();
  return false;
}

bool Win32Platform::FullPath(const std::string& path, std::string& full) {
  // Ask for the size first, then fill; the current directory may change in
  // between (another thread), so go round again if the result outgrew the
  // buffer.
  DWORD size = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  while (size != 0) {
    std::string buffer(size, '\0');
    const DWORD length = ::GetFullPathNameA(path.c_str(), size, buffer.data(), nullptr);
    if (length == 0) break;
    if (length < size) {
      buffer.resize(length);
      full = std::move(buffer);
      return true;
    }
    size = length;
  }
  KeepLastError();
  return false;
}

std::unique_ptr<InputFile> Win32Platform::OpenRead(const std::string& path, ShareMode share) {
  const DWORD share_mode =
      share == ShareMode::kReadWrite ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  UniqueHandle handle(::CreateFileA(path.c_str(), GENERIC_READ, share_mode, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) {
    KeepLastError();
    return nullptr;
  }
  return std::make_unique<Win32InputFile>(std::move(handle), last_error_);
}

std::string Win32Platform::ErrorText(std::uint32_t code) {
  char buffer[256];
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, buffer, sizeof buffer, nullptr);
  return std::string(buffer, std::min<std::size_t>(length, sizeof buffer));
}

std::string Win32Platform::FromUtf16(const char16_t* units, std::size_t count) {
  // WideCharToMultiByte counts in ints; convert in slices that never split
  // a surrogate pair. Explicit lengths keep zero characters in the text, and
  // a null default character means the code page's own.
  constexpr std::size_t kSlice = std::size_t{1} << 24;
  const auto* wide = reinterpret_cast<const wchar_t*>(units);
  std::string out;
  while (count > 0) {
    std::size_t take = std::min(count, kSlice);
    if (take < count && take > 1 && IS_HIGH_SURROGATE(wide[take - 1])) --take;
    const int in = static_cast<int>(take);
    const int need = ::WideCharToMultiByte(CP_ACP, 0, wide, in, nullptr, 0, nullptr, nullptr);
    if (need > 0) {
      const std::size_t at = out.size();
      out.resize(at + static_cast<std::size_t>(need));
      const int made =
          ::WideCharToMultiByte(CP_ACP, 0, wide, in, out.data() + at, need, nullptr, nullptr);
      out.resize(at + static_cast<std::size_t>(std::max(made, 0)));
    }
    wide += take;
    count -= take;
  }
  return out;
}

void Win32Platform::SeedRandom(std::uint32_t seed) { random_.seed(seed); }

int Win32Platform::RandomDigit() { return std::uniform_int_distribution<int>(0, 9)(random_); }

Platform& SystemPlatform() {
  static Win32Platform platform;
  return platform;
}

}  // namespace veltrane
