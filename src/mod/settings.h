// The mod's settings file: its place, its template and the reading of one key.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bf::mod {

// Full path of the settings.ini of the mod named mod_name (the name of its folder); makes the
// folders and, when the file is missing, the template.
std::wstring settings_path(std::wstring_view mod_name);
// The integer value of key in [workbench], or fallback when the file, section or key is absent.
std::int32_t read_setting(std::wstring_view mod_name, const wchar_t* key, std::int32_t fallback);

// The text written into a new settings file (CR LF line ends), and its length in bytes.
extern const char settings_template[];
extern const std::size_t settings_template_size;

}  // namespace bf::mod
