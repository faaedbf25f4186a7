#include "frontend/settings.h"

#include <cstdint>
#include <vector>

#include "engine/run_settings.h"
#include "engine/system_text.h"
#include "platform/win32/sdk.h"

namespace veltrane {
namespace {

constexpr const char* kFormSection = "Form";
constexpr const char* kApplicationSection = "Application";
// The reader's buffer: longer values come back cut to one less.
constexpr DWORD kValueBufferSize = kLongestKeptText + 1;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One to eight hex digits (leading zeros aside), as 32 bits.
std::optional<std::uint32_t> ParseHex(std::string_view digits) {
  // A lone "$" arrives here with no digits and is no number.
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
    // Testing after each digit keeps the 64-bit value from overflowing however long the text is:
    // "000000001" gives 1, while "100000000" is refused at its ninth digit.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string ReadText(const std::string& ini_path, const char* section, const char* key,
                     const char* fallback) {
  std::vector<char> buffer(kValueBufferSize);
  const DWORD length = GetPrivateProfileStringA(section, key, fallback, buffer.data(),
                                                kValueBufferSize, ini_path.c_str());
  return std::string(buffer.data(), length);
}

int ReadInteger(const std::string& ini_path, const char* section, const char* key, int fallback) {
  // The empty fallback makes a missing key look like an empty value; both, like "12px", parse to
  // nullopt and give `fallback`.
  return ParseIniInteger(ReadText(ini_path, section, key, "")).value_or(fallback);
}

std::string SystemReason(DWORD code) {
  std::string reason = SysText(SystemPlatform(), code);
  if (reason.empty()) reason = "error " + std::to_string(code);
  return reason;
}

// The profile reader strips the blanks around a value and then one pair of
// quotes (double or single) around what is left; a value that begins or
// ends with either goes in double quotes, which the reader takes off again,
// so it comes back as typed. Any other value is written as it stands.
bool IsStrippedEnd(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A' || c == '"' || c == '\'';
}

std::string AsWritten(const std::string& value) {
  // The empty test comes first because front() and back() need at least one character.
  if (value.empty() || (!IsStrippedEnd(value.front()) && !IsStrippedEnd(value.back()))) {
    return value;
  }
  return '"' + value + '"';
}

void WriteText(const std::string& ini_path, const char* section, const char* key,
               const std::string& value) {
  if (!WritePrivateProfileStringA(section, key, value.c_str(), ini_path.c_str())) {
    // Fetched before the message is built, since later calls may replace the thread's error code.
    const DWORD code = GetLastError();
    throw IniWriteError("Unable to write to \"" + ini_path + "\": " + SystemReason(code));
  }
}

}  // namespace

WindowSettings DefaultSettings() {
  WindowSettings settings;
  settings.Tag = kDefaultTag;
  settings.FileExt = kDefaultExtList;
  return settings;
}

TextKept HowTextIsKept(std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos) return TextKept::kLineBreak;
  if (text.size() > kLongestKeptText) return TextKept::kTooLong;
  return TextKept::kWhole;
}

std::optional<std::int32_t> ParseIniInteger(std::string_view text) {
  // A bare "0x" is too short for this branch and fails below at the "x", as does a signed "-0x10":
  // a sign goes with "$" or decimal digits only.
  if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const auto value = ParseHex(text.substr(2));
    if (!value) return std::nullopt;
    return static_cast<std::int32_t>(*value);
  }

  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (!text.empty() && text[0] == '$') {
    const auto value = ParseHex(text.substr(1));
    if (!value) return std::nullopt;
    // Unsigned subtraction wraps instead of overflowing: "-$1" becomes 0xFFFFFFFF, which reads as
    // -1, and "-$FFFFFFFF" becomes 1.
    const std::uint32_t result = negative ? 0u - *value : *value;
    return static_cast<std::int32_t>(result);
  }

  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // The bound is one past the largest positive value so that "-2147483648" gets through; the
    // test after negation then refuses "2147483648" without its minus.
    if (value > 0x80000000LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFFLL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

WindowSettings LoadSettings(const std::string& ini_path) {
  WindowSettings settings = DefaultSettings();
  const DWORD attributes = GetFileAttributesA(ini_path.c_str());
  // A missing file, or a directory of that name, leaves the defaults untouched.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return settings;
  }
  settings.PostionX = ReadInteger(ini_path, kFormSection, "PostionX", settings.PostionX);
  settings.PostionY = ReadInteger(ini_path, kFormSection, "PostionY", settings.PostionY);
  settings.Width = ReadInteger(ini_path, kFormSection, "Width", settings.Width);
  settings.Height = ReadInteger(ini_path, kFormSection, "Height", settings.Height);
  settings.Tag = ReadText(ini_path, kApplicationSection, "Tag", kDefaultTag);
  settings.FileExt = ReadText(ini_path, kApplicationSection, "FileExt", kDefaultExtList);
  return settings;
}

void SaveSettings(const std::string& ini_path, const WindowSettings& settings) {
  WriteText(ini_path, kFormSection, "PostionX", std::to_string(settings.PostionX));
  WriteText(ini_path, kFormSection, "PostionY", std::to_string(settings.PostionY));
  WriteText(ini_path, kFormSection, "Width", std::to_string(settings.Width));
  WriteText(ini_path, kFormSection, "Height", std::to_string(settings.Height));
  // Only the two texts need AsWritten; a number from to_string has no blank or quote at either
  // end.
  WriteText(ini_path, kApplicationSection, "Tag", AsWritten(settings.Tag));
  WriteText(ini_path, kApplicationSection, "FileExt", AsWritten(settings.FileExt));
}

}  // namespace veltrane
