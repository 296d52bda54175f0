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

std::string peek(std::uint32_t rva) {
    char line[32];
    std::snprintf(line, sizeof line, "peek %x 16\n", rva);
    return line;
}

}  // namespace

std::vector<std::string> neighbour_run::starting(const std::string& head) const {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.compare(0, head.size(), head) == 0) out.push_back(line);
    return out;
}

std::size_t neighbour_run::log_count(const std::string& text) const {
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
    return n;
}

neighbour_folder::neighbour_folder(const std::wstring& tag) : scenario_folder(tag) {
    const std::wstring folder = root + L"\\Quillon\\mods\\longreach";
    CreateDirectoryW((root + L"\\Quillon").c_str(), nullptr);
    CreateDirectoryW((root + L"\\Quillon\\mods").c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    bf::test::write_file(folder + L"\\settings.ini", settings);
}

std::string neighbour_folder::longreach(const std::wstring& file) const {
    return bf::test::load_line(file == L"longreach.dll" ? bf::test::bin_path(file) : mod_copy(L"longreach.dll", file));
}

std::string neighbour_folder::neighbour(const std::wstring& file) const {
    return bf::test::load_line(file == L"neighbour.dll" ? bf::test::bin_path(file) : mod_copy(L"neighbour.dll", file));
}

neighbour_run run(const neighbour_folder& folder, const std::string& script, const std::wstring& exe,
                  std::uint32_t time_limit_ms) {
    const bf::test::run_result result =
        bf::test::run_standin(bf::test::bin_path(exe), folder.prelude() + script, time_limit_ms);
    neighbour_run out;
    out.ran = result.started && !result.timed_out && result.exit_code == 0;
    out.lines = result.lines;
    out.log = folder.log();
    out.transcript = result.output() + "\n-- exit code " + std::to_string(result.exit_code) +
                     (result.timed_out ? " (timed out)" : "") + "\n-- log\n" + out.log;
    return out;
}

std::string peek_longreach_places() {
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
