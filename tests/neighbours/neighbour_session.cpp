/*
 * Sets up and runs sessions in which longreach.dll and neighbour.dll can be loaded into one host.
 * A neighbour_folder writes the settings when it is made and supplies the load lines for a script;
 * run then plays the script and hands back its output lines, log and transcript, which
 * neighbour_run searches. The peek lines let a script show the bytes at the places listed in the
 * mod's tables.
 */
#include "neighbour_session.h"

#include <cstdio>

#include "mod/cursor_limit/cursor_limit.h"
#include "mod/editor_zoom/editor_zoom.h"
#include "mod/face_watch/face_watch.h"
#include "mod/stream_size/stream_size.h"
#include "octree/install.h"
#include "octree/operations.h"
#include "test_support.h"

namespace neighbours_test {

namespace {

constexpr char settings[] =
    "[workbench]\r\ncursor_limit = 511\r\nlarge_vehicles = 1\r\nzoom_max = 500\r\nstream_mib = 64\r\n";

// The RVA is written in hex without a prefix: 0x7f1400 gives "peek 7f1400 16". The longest line
// has 17 characters, so the buffer holds it.
std::string peek(std::uint32_t rva) {
    char line[32];
    std::snprintf(line, sizeof line, "peek %x 16\n", rva);
    return line;
}

}  // namespace

std::vector<std::string> neighbour_run::starting(const std::string& head) const {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (bf::test::starts_with(line, head)) out.push_back(line);
    return out;
}

std::size_t neighbour_run::log_count(const std::string& text) const {
    std::size_t n = 0;
    // Moves on by the length of the match, so overlapping matches count once: "aa" is found twice
    // in "aaaa". The text must therefore not be empty.
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
    return n;
}

neighbour_folder::neighbour_folder(const std::wstring& tag) : scenario_folder(tag) { write_settings(settings); }

// The DLL's own name loads it from the bin path; a different name goes through mod_copy first.
std::string neighbour_folder::longreach(const std::wstring& file) const {
    return bf::test::load_line(file == L"longreach.dll" ? bf::test::bin_path(file) : mod_copy(L"longreach.dll", file));
}

std::string neighbour_folder::neighbour(const std::wstring& file) const {
    return bf::test::load_line(file == L"neighbour.dll" ? bf::test::bin_path(file) : mod_copy(L"neighbour.dll", file));
}

neighbour_run run(const neighbour_folder& folder, const std::string& script, const std::wstring& exe,
                  std::uint32_t time_limit_ms) {
    bf::test::session_run session = bf::test::run_in(folder, bf::test::bin_path(exe), script, time_limit_ms);
    neighbour_run out;
    out.ran = session.ran;
    out.lines = std::move(session.result.lines);
    out.log = std::move(session.log);
    out.transcript = std::move(session.transcript);
    return out;
}

// Only builds script text, in a fixed order, so the peeks of two runs can be compared line by
// line.
std::string peek_longreach_places() {
    using namespace bf::octree;
    using namespace bf::mod;
    std::string lines;
    for (const octree_operation& operation : octree_operations) lines += peek(operation.rva);
    for (std::uint32_t rva : {part_placement_rva, body_setup_rva, body_teardown_rva, first_pass_rva, second_pass_rva})
        lines += peek(rva);
    for (std::uint32_t rva : insert_check_rvas) lines += peek(rva);
    for (const box_check& check : box_checks) lines += peek(check.rva);
    for (const cursor_range_check& check : cursor_range_checks) lines += peek(check.rva);
    for (const stream_place& place : stream_places) lines += peek(place.rva);
    for (const zoom_clamp& clamp : zoom_clamps) lines += peek(clamp.rva);
    return lines + peek(zoom_far_rva);
}

}  // namespace neighbours_test
