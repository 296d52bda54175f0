#include "session.h"

#include <windows.h>

#include "mod/cursor_limit/cursor_limit.h"
#include "mod/editor_zoom/editor_zoom.h"
#include "mod/stream_size/stream_size.h"
#include "test_support.h"

namespace bf::test {

namespace {

const std::wstring settings_below = L"\\Quillon\\mods\\longreach";

bool starts_with(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

std::string peek(std::uint32_t rva, std::size_t count) {
    char line[48];
    std::snprintf(line, sizeof line, "peek %x %zu\n", rva, count);
    return line;
}

}  // namespace

std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

std::string peek_cursor_code() {
    std::string lines;
    for (const mod::cursor_range_check& check : mod::cursor_range_checks)
        lines += peek(check.rva, mod::cursor_check_size);
    return lines;
}

std::string peek_stream_code() {
    std::string lines;
    for (const mod::stream_place& place : mod::stream_places) {
        lines += peek(place.rva, 5);
        lines += peek(place.call_distance == 0 ? mod::stream_first_call_rva : place.rva + place.call_distance, 5);
    }
    return lines;
}

std::string peek_zoom_code() {
    std::string lines;
    for (const mod::zoom_clamp& clamp : mod::zoom_clamps) lines += peek(clamp.rva, mod::zoom_clamp_size);
    return lines + peek(mod::zoom_far_rva, 4) + peek(mod::zoom_near_rva, 4);
}

std::string peek_editor_code() { return peek_cursor_code() + peek_stream_code() + peek_zoom_code(); }

session_output run_session(const session_script& script) {
    session_output out;
    const std::wstring root = fresh_temp_dir(L"editor_session");
    const std::wstring temp = root + L"\\tmp";
    const std::wstring local = root + L"\\local";
    CreateDirectoryW(temp.c_str(), nullptr);
    CreateDirectoryW(local.c_str(), nullptr);
    const std::wstring folder = local + settings_below;
    if (script.settings_blocked) write_file(local + L"\\Quillon", "a file, not a folder");
    if (script.settings) {
        CreateDirectoryW((local + L"\\Quillon").c_str(), nullptr);
        CreateDirectoryW((local + L"\\Quillon\\mods").c_str(), nullptr);
        CreateDirectoryW(folder.c_str(), nullptr);
        write_file(folder + L"\\settings.ini", *script.settings);
    }
    // The game commands run once the mod's start has ended: with its summary line, or with the line
    // of an early end.
    const std::string text = env_line("TMP", temp) + env_line("TEMP", temp) + env_line("LOCALAPPDATA", local) +
                             script.before_load + "load " + narrow(bin_path(L"longreach.dll")) +
                             "\nwait-start\n"
                             "wait-log longreach status: cursor limit|longreach status: off|longreach status: failed\n" +
                             script.while_loaded + "shutdown\n" +
                             script.after_shutdown + "unload\n";
    const run_result run = run_standin(bin_path(script.exe), text);
    out.ran = run.started && !run.timed_out && run.exit_code == 0;
    out.transcript = run.output();
    for (const std::string& line : run.lines) {
        if (starts_with(line, "cursor ") || starts_with(line, "spawn ") || starts_with(line, "zoom ") ||
            starts_with(line, "peek ") || starts_with(line, "poke ") || starts_with(line, "build") ||
            starts_with(line, "error"))
            out.game.push_back(line);
    }
    const std::string log = read_file(temp + L"\\brinefold_mods.log");
    out.transcript += "\n-- log\n" + log;
    for (const std::string& line : split_lines(log)) {
        const std::size_t body = line.find("] longreach");
        if (body == std::string::npos) continue;
        const std::string message = line.substr(body + 2);
        out.messages.push_back(message);
        (starts_with(message, "longreach settings: ") ? out.settings : out.mod).push_back(message);
    }
    out.settings_after = read_file(folder + L"\\settings.ini");
    return out;
}

}  // namespace bf::test
