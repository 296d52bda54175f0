#include "scenario.h"

namespace bf::test {

// A text shorter than head compares unequal, so no length check is needed.
bool starts_with(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

std::wstring settings_folder(const std::wstring& local_app_data, const std::wstring& mod) {
    return local_app_data + L"\\Quillon\\mods\\" + mod;
}

std::wstring make_settings_folder(const std::wstring& local_app_data, const std::wstring& mod) {
    // CreateDirectoryW makes one level at a time, so parents come first. Its result is ignored
    // because the folders may already exist; write_settings notices a real failure when it writes
    // the file.
    for (const std::wstring& dir : {local_app_data + L"\\Quillon", local_app_data + L"\\Quillon\\mods",
                                    settings_folder(local_app_data, mod)})
        CreateDirectoryW(dir.c_str(), nullptr);
    return settings_folder(local_app_data, mod);
}

bool write_settings(const std::wstring& local_app_data, const std::string& text, const std::wstring& mod) {
    return write_file(make_settings_folder(local_app_data, mod) + L"\\settings.ini", text);
}

std::string longreach_load() { return load_line(bin_path(L"longreach.dll")); }

scenario_folder::scenario_folder(const std::wstring& tag)
    : root(fresh_temp_dir(tag)), tmp(root + L"\\tmp"), local(root + L"\\local") {
    CreateDirectoryW(tmp.c_str(), nullptr);
    CreateDirectoryW(local.c_str(), nullptr);
}

std::string scenario_folder::prelude() const {
    return env_line("TMP", tmp + L"\\") + env_line("TEMP", tmp + L"\\") + env_line("LOCALAPPDATA", local) +
           env_line("APPDATA", local);
}

// An empty path means that the copy failed.
std::wstring scenario_folder::mod_copy(const std::wstring& dll, const std::wstring& new_name) const {
    std::wstring target = root + L"\\" + new_name;
    return copy_file(bin_path(dll), target) ? target : std::wstring();
}

longreach_lines read_longreach_lines(const std::string& log) {
    longreach_lines out;
    for (const std::string& line : split_lines(log)) {
        const std::size_t body = line.find("] longreach");
        if (body == std::string::npos) continue;
        // Skips "] ", so "12:34:56 [longreach] longreach settings: x" becomes "longreach settings:
        // x". A line ending in "[longreach] loaded" has no match and is left out.
        const std::string message = line.substr(body + 2);
        out.all.push_back(message);
        (starts_with(message, "longreach settings: ") ? out.settings : out.mod).push_back(message);
    }
    return out;
}

session_run run_in(const scenario_folder& folder, const std::wstring& exe, const std::string& script,
                   std::uint32_t time_limit_ms) {
    session_run out;
    out.result = run_standin(exe, folder.prelude() + script, time_limit_ms);
    // A process that was started but killed at the time limit does not count as ran.
    out.ran = out.result.started && !out.result.timed_out && out.result.exit_code == 0;
    out.log = folder.log();
    out.transcript = out.result.output() + "\n-- exit code " + std::to_string(out.result.exit_code) +
                     (out.result.timed_out ? " (timed out)" : "") + "\n-- log\n" + out.log;
    return out;
}

}  // namespace bf::test
