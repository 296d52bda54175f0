// The mod's settings file: its place, its template, the reading of one key, and the lines that
// tell the player what the file gave.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace bf::mod {

// The keys of [workbench] that the mod reads, in the order of setting_rows.
enum class setting : std::uint8_t { cursor_limit, large_vehicles, zoom_max, stream_mib, sampler, profile, loop_find };

// One key of the settings file: its name, the value the mod takes when the file does not give it,
// and for a key that the template writes, the comment lines above it (each line ended by "\n")
// and the value written. A new key is one row here (and one name in `setting`).
struct setting_row {
    setting id;
    const char* key;
    std::int32_t fallback;
    const char* comment = nullptr;  // null: the template leaves the key out
    std::int32_t written = 0;
};
inline constexpr setting_row setting_rows[] = {
    {setting::cursor_limit, "cursor_limit", 511,
     "; cells in every direction; one cell is 0.25 m\n"
     "; 511 = +-127.75 m (default and the most: a second part tree of the game ends there), 0 or 255 = leave the "
     "game alone\n",
     511},
    {setting::large_vehicles, "large_vehicles", 0,
     "; 1 = parts can be placed beyond 63.75 m (the vehicle's part tree is enlarged, REPORT 3.199); 0 = the game's\n"
     "; limit. Load the world AFTER the mod is on; vehicles built before keep the old limit.\n",
     1},
    {setting::zoom_max, "zoom_max", 500,
     "; how far the editor camera zooms out, in metres; 500 = default, 0 or 50 = the game's 50 m\n", 500},
    {setting::stream_mib, "stream_mib", 64,
     "; size of the game's byte streams in MiB; a vehicle bigger than that loses its last placed blocks when it is\n"
     "; spawned. 64 = default, 0 or 15 = the game's 15 MiB, at most 512 (REPORT 3.224)\n",
     64},
    {setting::sampler, "sampler", 0},
    {setting::profile, "profile", 0},
    {setting::loop_find, "loop_find", 0},
};
constexpr bool setting_rows_in_order() {
    for (std::size_t i = 0; i < std::size(setting_rows); ++i)
        if (static_cast<std::size_t>(setting_rows[i].id) != i) return false;
    return true;
}
static_assert(setting_rows_in_order());

// Full path of the settings.ini of the mod named mod_name (the name of its folder); makes the
// folders and, when the file is missing, the template.
std::wstring settings_path(std::wstring_view mod_name);
// The integer value of key in [workbench], or fallback when the file, section or key is absent.
std::int32_t read_setting(std::wstring_view mod_name, const wchar_t* key, std::int32_t fallback);
// The value of one of the mod's keys, its row's fallback when the file does not give it.
std::int32_t read_setting(std::wstring_view mod_name, setting key);

// The lines that the start logs before it uses any key, each a whole log message: the file read,
// or the template written, or why there is no file to read; then, in the order of the file, every
// line that does not give the mod a value as written: a value that is not a plain decimal number
// of 32 bits (with the number the system's reader made of it), a key the mod does not know (with
// the known key it is nearest to), a known key outside [workbench], a key given twice. How a value
// text becomes a number stays the system's reader's (read_setting); these lines only tell it.
std::vector<std::string> settings_notes(std::wstring_view mod_name);

// The text written into a new settings file (CR LF line ends), made from setting_rows, and its
// length in bytes.
extern const char* const settings_template;
extern const std::size_t settings_template_size;

}  // namespace bf::mod
