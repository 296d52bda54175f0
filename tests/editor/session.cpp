/*
 * Turns a session_script into one game run and sorts what comes back into a session_output. The
 * peek helpers walk the mod's own patch tables and give scenario text, which a caller can place in
 * the script before, during or after the mod's work to compare the bytes. run_session prepares the
 * folder first, then runs the scenario, then takes apart the log and the settings file that the
 * run left behind.
 */
#include "session.h"

#include <windows.h>

#include "mod/cursor_limit/cursor_limit.h"
#include "mod/editor_zoom/editor_zoom.h"
#include "mod/stream_size/stream_size.h"
#include "scenario.h"

namespace bf::test {

namespace {

std::string peek(std::uint32_t rva, std::size_t count) {
    // The longest line is "peek " with 5 characters, 8 hex digits, a space, 20 decimal digits, the
    // line feed and the terminator: 36 bytes, so 48 cut nothing off.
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
        // A call_distance of 0 stands for the call at the one shared address; otherwise the
        // distance counts from the place's own rva.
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
    const scenario_folder folder(L"editor_session");
    if (script.settings_blocked) write_file(folder.local + L"\\Quillon", "a file, not a folder");
    if (script.settings) folder.write_settings(*script.settings);
    // The game commands run once the mod's start has ended: with its summary line, or with the line
    // of an early end.
    const session_run run = run_in(folder, bin_path(script.exe),
                                   script.before_load + longreach_load() + longreach_start_wait + script.while_loaded +
                                       "shutdown\n" + script.after_shutdown + "unload\n",
                                   60000);
    out.ran = run.ran;
    out.transcript = run.transcript;
    for (const std::string& line : run.result.lines) {
        // Other answers, such as those to the load and the shutdown, stay out of out.game. The
        // prefixes that end in a space match a whole word; "build" and "error" also match longer
        // words.
        if (starts_with(line, "cursor ") || starts_with(line, "spawn ") || starts_with(line, "zoom ") ||
            starts_with(line, "peek ") || starts_with(line, "poke ") || starts_with(line, "build") ||
            starts_with(line, "error"))
            out.game.push_back(line);
    }
    longreach_lines lines = read_longreach_lines(run.log);
    out.messages = std::move(lines.all);
    out.settings = std::move(lines.settings);
    out.mod = std::move(lines.mod);
    out.settings_after = read_file(folder.settings_file());
    return out;
}

}  // namespace bf::test
