#pragma once
// The settings file "vtn.INI": the window's place and size, the marker text
// and the extension list, kept from one start of the program to the next.
// Read and written only through the system's profile functions, so a file
// edited by hand or by another program in the usual INI form is understood.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace veltrane {

struct WindowSettings {
  int PostionX = 0;  // outer rectangle, screen pixels
  int PostionY = 0;
  int Width = 511;
  int Height = 280;
  std::string Tag;      // marker text (Edit3)
  std::string FileExt;  // extension list (Edit2)
};

// The settings a first start uses.
WindowSettings DefaultSettings();

// The longest text value the file gives back whole: the reader's buffer
// holds one character more, for the terminating zero.
inline constexpr std::size_t kLongestKeptText = 2047;

// Whether a text saved in the file comes back as it was: a longer one
// comes back cut, and a line break would end the value and leave the rest
// as a line of its own.
enum class TextKept { kWhole, kTooLong, kLineBreak };
TextKept HowTextIsKept(std::string_view text);

// A value the system refused to write. The text names the file and the
// system's reason.
class IniWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The integer reading of a settings value: "0x"/"0X" followed by at least
// one more character is hexadecimal; anything else is decimal with an
// optional sign, or hexadecimal after "$" (the sign may precede it). Empty
// text, stray characters and values beyond 32 bits give nullopt. Eight hex
// digits wrap into the negative range, as a 32-bit integer does.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

// The six settings of `ini_path`; the defaults when no file is there. A key
// present with an empty value gives the empty text (not the default); text
// values longer than 2047 characters come back cut.
WindowSettings LoadSettings(const std::string& ini_path);

// Writes the six keys one by one; the profile functions create the file,
// sections and keys as needed and keep the rest of the file. A text that
// begins or ends with a blank or a quote is written inside double quotes,
// so that the reader, which strips those, gives it back as typed. Throws
// IniWriteError at the first value refused, leaving the later ones
// unwritten.
void SaveSettings(const std::string& ini_path, const WindowSettings& settings);

}  // namespace veltrane
