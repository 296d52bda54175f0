// The mod's settings file: its place, its template, the reading of one key, and the lines that
// tell the player what the file gave.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bf::mod {

// Full path of the settings.ini of the mod named mod_name (the name of its folder); makes the
// folders and, when the file is missing, the template.
std::wstring settings_path(std::wstring_view mod_name);
// The integer value of key in [workbench], or fallback when the file, section or key is absent.
std::int32_t read_setting(std::wstring_view mod_name, const wchar_t* key, std::int32_t fallback);

// The lines that the start logs before it uses any key, each a whole log message: the file read,
// or the template written, or why there is no file to read; then, in the order of the file, every
// line that does not give the mod a value as written: a value that is not a plain decimal number
// of 32 bits (with the number the system's reader made of it), a key the mod does not know (with
// the known key it is nearest to), a known key outside [workbench], a key given twice. How a value
// text becomes a number stays the system's reader's (read_setting); these lines only tell it.
std::vector<std::string> settings_notes(std::wstring_view mod_name);

// The text written into a new settings file (CR LF line ends), and its length in bytes.
extern const char settings_template[];
extern const std::size_t settings_template_size;

}  // namespace bf::mod
