// One run of the stand-in game with longreach for the octree: its own folders, an optional
// settings file, scenario lines before any mod, other mods loaded before and after longreach,
// lines while it runs and after its shutdown (or none: the process ends with the mods loaded);
// the game's result lines and longreach's log lines.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace octree_test {

struct octree_script {
    std::wstring exe = L"brinefold64.exe";
    std::optional<std::string> settings;  // settings.ini's text; none: the mod writes its template
    std::string before_mods;
    std::string other_mods;  // load lines (with their waits) before longreach's
    std::string mods_after;  // load lines after longreach's start, with a wait-start and a wait-log
    std::string while_loaded;
    bool shutdown = true;  // false: no shutdown, no unload, after_shutdown unused
    std::string after_shutdown;
};

struct octree_output {
    bool ran = false;
    std::vector<std::string> game;  // every result line but the session's own (env, load, waits, ...)
    std::vector<std::string> mod;   // longreach's log lines ("longreach..."), but the settings file's
    std::vector<std::string> settings;  // the settings file's lines ("longreach settings: ...")
    std::string log;                // the whole log
    std::string transcript;         // everything, for failure messages
};

octree_output run_octree_session(const octree_script& script);

// "peek RVA COUNT" lines for every byte that the octree install checks or writes.
std::string peek_octree_code();
std::string hex(std::uint32_t value);

}  // namespace octree_test
