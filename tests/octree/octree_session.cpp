/*
 * Joins the parts of an octree_script into one scenario text, runs the chosen executable on it in
 * a scenario folder, and sorts the output for the tests. Result lines for loading, status and
 * teardown are dropped, which leaves mainly what the test's own scenario lines produced.
 * Longreach's log lines are split into settings and mod. peek_octree_code makes lines in the same
 * scenario language, with addresses written by hex.
 */
#include "octree_session.h"

#include <cstdio>

#include <windows.h>

#include "octree/install.h"
#include "scenario.h"

namespace octree_test {

namespace {

std::string peek(std::uint32_t rva, std::size_t count) { return "peek " + hex(rva) + " " + std::to_string(count) + "\n"; }

}  // namespace

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

std::string peek_octree_code() {
    using namespace bf::octree;
    std::string lines;
    for (const bf::patch::code_place& s : tree_code_signatures) lines += peek(s.rva, s.length);
    for (std::uint32_t rva : insert_check_rvas) lines += peek(rva, insert_check_size);
    // The count covers the bytes before the immediate and its four bytes: an immediate_offset of 2
    // gives 6.
    for (const box_check& check : box_checks) lines += peek(check.rva, check.immediate_offset + 4u);
    return lines;
}

octree_output run_octree_session(const octree_script& script) {
    using namespace bf::test;
    octree_output out;
    const scenario_folder folder(L"octree_session");
    if (script.settings) folder.write_settings(*script.settings);
    const session_run run = run_in(folder, bin_path(script.exe),
                                   script.before_mods + script.other_mods + longreach_load() + longreach_start_wait +
                                       script.mods_after + script.while_loaded +
                                       (script.shutdown ? "shutdown\n" + script.after_shutdown + "unload\n" : ""));
    out.ran = run.ran;
    out.transcript = run.transcript;
    // The session's own wait-logs follow longreach's wait-start and those of the mods after it.
    bool after_start = false, longreach_started = false;
    for (const std::string& line : run.result.lines) {
        // Decided from the lines before this one, so it comes before the flags change. After
        // "status longreach ..." the next wait-log is dropped; that line also clears after_start,
        // so a second wait-log right behind it is kept.
        const bool own_wait = after_start && starts_with(line, "wait-log ");
        longreach_started = longreach_started || starts_with(line, "status longreach ");
        after_start = longreach_started && starts_with(line, "status ");
        if (own_wait || starts_with(line, "status ") || starts_with(line, "env ") || starts_with(line, "load ") ||
            starts_with(line, "shutdown ") || starts_with(line, "unload "))
            continue;
        out.game.push_back(line);
    }
    out.log = run.log;
    longreach_lines lines = read_longreach_lines(out.log);
    out.settings = std::move(lines.settings);
    out.mod = std::move(lines.mod);
    return out;
}

}  // namespace octree_test
