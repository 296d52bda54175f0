#include "octree_session.h"

#include <cstdio>

#include <windows.h>

#include "octree/install.h"
#include "test_support.h"

namespace octree_test {

namespace {

bool starts_with(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

std::string peek(std::uint32_t rva, std::size_t count) { return "peek " + hex(rva) + " " + std::to_string(count) + "\n"; }

}  // namespace

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

std::string peek_octree_code() {
    using namespace bf::mod;
    std::string lines;
    for (const code_place& s : tree_code_signatures) lines += peek(s.rva, s.length);
    for (std::uint32_t rva : insert_check_rvas) lines += peek(rva, insert_check_size);
    for (const box_check& check : box_checks) lines += peek(check.rva, check.immediate_offset + 4u);
    return lines;
}

octree_output run_octree_session(const octree_script& script) {
    using namespace bf::test;
    octree_output out;
    const std::wstring root = fresh_temp_dir(L"octree_session");
    const std::wstring temp = root + L"\\tmp";
    const std::wstring local = root + L"\\local";
    CreateDirectoryW(temp.c_str(), nullptr);
    CreateDirectoryW(local.c_str(), nullptr);
    if (script.settings) {
        const std::wstring folder = local + L"\\Quillon\\mods\\longreach";
        CreateDirectoryW((local + L"\\Quillon").c_str(), nullptr);
        CreateDirectoryW((local + L"\\Quillon\\mods").c_str(), nullptr);
        CreateDirectoryW(folder.c_str(), nullptr);
        write_file(folder + L"\\settings.ini", *script.settings);
    }
    const std::string text = env_line("TMP", temp) + env_line("TEMP", temp) + env_line("LOCALAPPDATA", local) +
                             script.before_mods + script.other_mods + "load " + narrow(bin_path(L"longreach.dll")) +
                             "\nwait-start\n"
                             "wait-log longreach status: cursor limit|longreach status: off|longreach status: failed\n" +
                             script.mods_after + script.while_loaded +
                             (script.shutdown ? "shutdown\n" + script.after_shutdown + "unload\n" : "");
    const run_result run = run_standin(bin_path(script.exe), text, 120000);
    out.ran = run.started && !run.timed_out && run.exit_code == 0;
    out.transcript = run.output();
    // The session's own wait-logs follow longreach's wait-start and those of the mods after it.
    bool after_start = false, longreach_started = false;
    for (const std::string& line : run.lines) {
        const bool own_wait = after_start && starts_with(line, "wait-log ");
        longreach_started = longreach_started || starts_with(line, "status longreach ");
        after_start = longreach_started && starts_with(line, "status ");
        if (own_wait || starts_with(line, "status ") || starts_with(line, "env ") || starts_with(line, "load ") ||
            starts_with(line, "shutdown ") || starts_with(line, "unload "))
            continue;
        out.game.push_back(line);
    }
    out.log = read_file(temp + L"\\brinefold_mods.log");
    out.transcript += "\n-- log\n" + out.log;
    for (const std::string& line : split_lines(out.log)) {
        const std::size_t body = line.find("] longreach");
        if (body == std::string::npos) continue;
        const std::string message = line.substr(body + 2);
        (starts_with(message, "longreach settings: ") ? out.settings : out.mod).push_back(message);
    }
    return out;
}

}  // namespace octree_test
