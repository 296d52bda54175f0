// The mod's settings file: its place, its template and the reading of one key.
#pragma once
#include <cstdint>
#include <string>

namespace bf::mod {

// The mod's name as wide text; names the settings folder. "longreach" from the module's load on.
extern std::wstring mod_name;

// Full path of settings.ini; makes the folders and, when the file is missing, the template.
std::wstring settings_path();
// The integer value of key in [workbench], or fallback when the file, section or key is absent.
std::int32_t read_setting(const wchar_t* key, std::int32_t fallback);

// The text written into a new settings file (CR LF line ends), and its length in bytes.
extern const char settings_template[];
extern const std::size_t settings_template_size;

}  // namespace bf::mod
