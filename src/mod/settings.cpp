// The settings file settings.ini in Quillon\mods\<mod> below LOCALAPPDATA.
#include "mod/settings.h"

#include <windows.h>

namespace bf::mod {

// Adjacent literals join into one array, so each line needs its own CR LF.
#define LINE(text) text "\r\n"
const char settings_template[] =
    LINE("[workbench]")
    LINE("; cells in every direction; one cell is 0.25 m")
    LINE("; 511 = +-127.75 m (default and the most: a second part tree of the game ends there), 0 or 255 = leave the game alone")
    LINE("cursor_limit = 511")
    LINE("; 1 = parts can be placed beyond 63.75 m (the vehicle's part tree is enlarged, REPORT 3.199); 0 = the game's")
    LINE("; limit. Load the world AFTER the mod is on; vehicles built before keep the old limit.")
    LINE("large_vehicles = 1")
    LINE("; how far the editor camera zooms out, in metres; 500 = default, 0 or 50 = the game's 50 m")
    LINE("zoom_max = 500")
    LINE("; size of the game's byte streams in MiB; a vehicle bigger than that loses its last placed blocks when it is")
    LINE("; spawned. 64 = default, 0 or 15 = the game's 15 MiB, at most 512 (REPORT 3.224)")
    LINE("stream_mib = 64");
#undef LINE
// The terminating null is left out, so it never reaches the file.
const std::size_t settings_template_size = sizeof(settings_template) - 1;
// An edit that changes the text's length must change this number too, or the build stops.
static_assert(sizeof(settings_template) - 1 == 735);

std::wstring settings_path(std::wstring_view mod_name) {
    constexpr DWORD buffer_size = 260;
    wchar_t buffer[buffer_size];
    // On success the result excludes the null, when the buffer is too small it includes it: 259
    // characters return 259 and fit, 260 return 261 and fail the test below.
    const DWORD stored = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, buffer_size);
    // Missing, empty or too long: the folders go below the current directory.
    const std::wstring base = (stored >= 1 && stored < buffer_size) ? std::wstring(buffer, stored) : L".";

    const std::wstring root = base + L"\\Quillon";
    const std::wstring folder = root + L"\\mods\\" + std::wstring(mod_name);
    // CreateDirectoryW makes one level per call, so parents come first. Results are ignored
    // because an existing folder also counts as a failure.
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW((root + L"\\mods").c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);

    const std::wstring path = folder + L"\\settings.ini";
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // CREATE_NEW: a file that appeared meanwhile is never overwritten.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        // When the file can't be created the path is still returned, and reads then yield their
        // fallback.
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, settings_template, static_cast<DWORD>(settings_template_size), &written, nullptr);
            CloseHandle(file);
        }
    }
    return path;
}

// Each read goes through settings_path, so the first one creates the file. An existing file never
// gains keys added to the template later; for those the caller's fallback counts.
std::int32_t read_setting(std::wstring_view mod_name, const wchar_t* key, std::int32_t fallback) {
    const std::wstring path = settings_path(mod_name);
    // The call returns an unsigned value; the cast turns 0xFFFFFFFF back into -1. A value that is
    // not a number reads as 0, not as fallback.
    return static_cast<std::int32_t>(GetPrivateProfileIntW(L"workbench", key, fallback, path.c_str()));
}

}  // namespace bf::mod
