// The least work a collection can do with the ANSI Win32 calls: the
// yardstick the benchmark measures the Windows console host against, under
// the same Wine. No logging, no recovery beyond a message.
//
// usage: floor_win32 SOURCE EXTLIST TAG
// Copies into SOURCE's parent's "labz", as the program does.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* g_ext = "";
std::string g_tag;
// File bytes, reused for every file, starting on a page boundary as the
// program's do: a floor reading into a worse buffer flatters every ratio
// to it.
struct PageBuffer {
  static constexpr std::size_t kPage = 4096;
  char* bytes = nullptr;
  std::size_t capacity = 0;
  std::size_t length = 0;
  // Room for `count` bytes at least, the bytes held kept.
  void Reserve(std::size_t count) {
    if (count <= capacity) return;
    const std::size_t rounded = (count + kPage - 1) / kPage * kPage;
    auto* bigger = new (std::align_val_t{kPage}) char[rounded];
    if (length > 0) std::memcpy(bigger, bytes, length);
    if (bytes != nullptr) ::operator delete[](bytes, std::align_val_t{kPage});
    bytes = bigger;
    capacity = rounded;
  }
};
PageBuffer g_buf;
std::string g_text;  // ANSI text of a UTF-16 file
std::string g_mirror;
std::size_t g_src_root = 0;
// Per walk level: the length of the path up to its separator, and whether
// its mirror directory exists yet.
struct Level {
  std::size_t end;
  bool made;
};
std::vector<Level> g_levels;
bool g_failed = false;

void Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "floor_win32: %s %s: error %lu\n", what, path.c_str(), GetLastError());
  g_failed = true;
}

bool IsBuildName(const char* name) {
  static const char kBuild[] = "build";
  for (std::size_t i = 0; i < sizeof kBuild; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kBuild[i]) return false;
  }
  return true;
}

bool IsOfInterest(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot != nullptr && std::strstr(g_ext, dot) != nullptr;
}

// Whole file into g_buf; false on failure. `size` comes from the listing; a
// short read ends the file, as it does for disk files.
bool ReadWhole(const std::string& path, unsigned long long size) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Fail("cannot open", path);
    return false;
  }
  g_buf.length = 0;
  g_buf.Reserve(static_cast<std::size_t>(size) + 1);
  std::size_t len = 0;
  for (;;) {
    const std::size_t room = g_buf.capacity - len;
    const DWORD ask = room > 0x40000000u ? 0x40000000u : static_cast<DWORD>(room);
    DWORD got = 0;
    if (!ReadFile(h, g_buf.bytes + len, ask, &got, nullptr)) {
      Fail("cannot read", path);
      CloseHandle(h);
      return false;
    }
    len += got;
    g_buf.length = len;
    if (got < ask) break;
    g_buf.Reserve(g_buf.capacity * 2);
  }
  CloseHandle(h);
  return true;
}

bool HoldsTag() {
  const std::size_t len = g_buf.length;
  const char* bytes = g_buf.bytes;
  if (len >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    const int units = static_cast<int>((len - 2) / 2);
    if (units == 0) return false;
    const auto* wide = reinterpret_cast<const wchar_t*>(bytes + 2);
    const int need = WideCharToMultiByte(CP_ACP, 0, wide, units, nullptr, 0, nullptr, nullptr);
    g_text.resize(static_cast<std::size_t>(need));
    WideCharToMultiByte(CP_ACP, 0, wide, units, g_text.data(), need, nullptr, nullptr);
    return g_text.find(g_tag) != std::string::npos;
  }
  const std::string_view all(bytes, len);
  const std::size_t zero = all.find('\0');
  return all.substr(0, zero).find(g_tag) != std::string_view::npos;
}

void Copy(const std::string& from) {
  std::string to = g_mirror + from.substr(g_src_root);
  for (Level& level : g_levels) {
    if (level.made) continue;
    // The mirror directory of this level, without its separator.
    const std::string dir = to.substr(0, g_mirror.size() + level.end - g_src_root);
    if (GetFileAttributesA(dir.c_str()) == INVALID_FILE_ATTRIBUTES &&
        !CreateDirectoryA(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      Fail("cannot make", dir);
      return;
    }
    level.made = true;
  }
  if (!CopyFileA(from.c_str(), to.c_str(), TRUE) && GetLastError() != ERROR_FILE_EXISTS) {
    Fail("cannot copy", from);
  }
}

// `dir` ends in the separator.
void Walk(std::string& dir) {
  const std::size_t base = dir.size();
  g_levels.push_back(Level{base - 1, false});
  dir += '*';
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(dir.c_str(), &data);
  dir.resize(base);
  if (find == INVALID_HANDLE_VALUE) {
    Fail("cannot list", dir);
    g_levels.pop_back();
    return;
  }
  // The whole listing first, so one find handle is open at a time.
  std::vector<WIN32_FIND_DATAA> entries;
  do {
    const char* name = data.cFileName;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    entries.push_back(data);
  } while (FindNextFileA(find, &data));
  FindClose(find);

  for (const WIN32_FIND_DATAA& e : entries) {
    dir.resize(base);
    dir += e.cFileName;
    if ((e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (IsBuildName(e.cFileName)) continue;
      dir += '\\';
      Walk(dir);
    } else if (IsOfInterest(e.cFileName)) {
      const unsigned long long size =
          (static_cast<unsigned long long>(e.nFileSizeHigh) << 32) | e.nFileSizeLow;
      if (ReadWhole(dir, size) && HoldsTag()) Copy(dir);
    }
  }
  dir.resize(base);
  g_levels.pop_back();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: floor_win32 SOURCE EXTLIST TAG\n");
    return 64;
  }
  g_ext = argv[2];
  g_tag = argv[3];
  if (g_tag.empty()) return 0;
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(argv[1], MAX_PATH, full, nullptr);
  if (n == 0 || n >= MAX_PATH) {
    Fail("no source", argv[1]);
    return 1;
  }
  std::string source(full, n);
  while (source.size() > 3 && source.back() == '\\') source.pop_back();
  const std::size_t cut = source.rfind('\\');
  if (cut == std::string::npos) return 2;
  g_mirror = source.substr(0, cut + 1) + "labz\\";
  source += '\\';
  g_src_root = source.size();
  // Level 0 of the walk is the mirror root itself.
  Walk(source);
  return g_failed ? 2 : 0;
}
