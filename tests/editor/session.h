// One run of the stand-in game with the mod: its own folders, an optional settings file, a
// scenario around the load and the shutdown; what the game printed and what the mod logged.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace bf::test {

struct session_script {
    std::wstring exe = L"brinefold64.exe";
    std::optional<std::string> settings;  // settings.ini's text; none: the mod writes its template
    bool settings_blocked = false;        // a file stands where the settings folder would be made
    std::string before_load;              // scenario lines before the mod is loaded
    std::string while_loaded;             // after the start has ended, before the shutdown
    std::string after_shutdown;
};

struct session_output {
    bool ran = false;
    std::vector<std::string> game;      // result lines of the editor commands and peeks, in order
    std::vector<std::string> mod;       // the mod body's log lines ("longreach: ..."), in order, but
    std::vector<std::string> settings;  // the settings file's lines ("longreach settings: ...")
    std::vector<std::string> messages;  // every message of longreach's in the log, in order
    std::string transcript;             // everything, for failure messages
    std::string settings_after;         // settings.ini's text after the run
};

session_output run_session(const session_script& script);

// "peek RVA COUNT" lines for every byte that one editor patch checks or writes, and for all three.
std::string peek_cursor_code();
std::string peek_stream_code();
std::string peek_zoom_code();
std::string peek_editor_code();
std::string join(const std::vector<std::string>& lines);

}  // namespace bf::test
