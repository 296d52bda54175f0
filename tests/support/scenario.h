// The one harness of the stand-in sessions: a folder of its own for one run (TMP with the log,
// LOCALAPPDATA and APPDATA with the settings), the lines that load a mod and wait for the end of
// longreach's start, the run itself and longreach's lines read back from the log. The suites'
// own session helpers and the benchmarks build on it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace bf::test {

bool starts_with(const std::string& text, const std::string& head);

// The folder of a mod's settings below a LOCALAPPDATA folder (Quillon\mods\NAME).
std::wstring settings_folder(const std::wstring& local_app_data, const std::wstring& mod = L"longreach");
// Makes that folder (with the folders above it) and gives it.
std::wstring make_settings_folder(const std::wstring& local_app_data, const std::wstring& mod = L"longreach");
// Makes that folder and writes its settings.ini.
bool write_settings(const std::wstring& local_app_data, const std::string& text, const std::wstring& mod = L"longreach");

inline std::string load_line(const std::wstring& dll) { return "load " + narrow(dll) + "\n"; }
// The load line of longreach.dll beside the test program.
std::string longreach_load();

// After longreach's load: the wait for its status, then for the last line of its start or the line
// of an early end, so that the lines after it see the start's whole work.
inline constexpr char longreach_start_wait[] =
    "wait-start\nwait-log longreach status: cursor limit|longreach status: off|longreach status: failed\n";

struct scenario_folder {
    explicit scenario_folder(const std::wstring& tag);
    // The first lines of a script: this folder's variables inside the Windows process.
    std::string prelude() const;
    std::wstring log_file() const { return tmp + L"\\brinefold_mods.log"; }
    std::wstring old_log_file() const { return tmp + L"\\brinefold_mods.old.log"; }
    std::string log() const { return read_file(log_file()); }
    std::wstring settings_file() const { return settings_folder(local) + L"\\settings.ini"; }
    bool write_settings(const std::string& text) const { return bf::test::write_settings(local, text); }
    // A copy of a test mod in this folder: another path is another module with its own runtime.
    std::wstring mod_copy(const std::wstring& dll, const std::wstring& new_name) const;

    std::wstring root;
    std::wstring tmp;    // TMP and TEMP: the log
    std::wstring local;  // LOCALAPPDATA and APPDATA: the settings
};

// longreach's messages in a log, in order: those that begin "longreach" (its body's lines, not the
// runtime's "loaded" and "unloaded"), and of them the settings file's lines and the rest.
struct longreach_lines {
    std::vector<std::string> all;
    std::vector<std::string> settings;  // "longreach settings: ..."
    std::vector<std::string> mod;       // the others
};
longreach_lines read_longreach_lines(const std::string& log);

// One stand-in run of a script after the folder's prelude.
struct session_run {
    bool ran = false;  // the process started and ended by itself with exit code 0
    run_result result;
    std::string log;         // the shared log after the run
    std::string transcript;  // everything, for failure messages
};
session_run run_in(const scenario_folder& folder, const std::wstring& exe, const std::string& script,
                   std::uint32_t time_limit_ms = 120000);

}  // namespace bf::test
