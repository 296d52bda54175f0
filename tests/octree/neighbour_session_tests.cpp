// longreach with another mod of the family whose pass-through detours sit above its octree
// wrappers (neighbour.dll, loaded after longreach started): the game's recursion then reaches the
// wrappers from the other mod's code, and every operation must still give the answers it gives
// without that mod, on a large tree and on a game tree, while the other mod counts the calls it
// passed on. The sessions end without a shutdown: the process's end detaches the mods in reverse
// load order, so the neighbour restores first.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "octree/operations.h"
#include "octree_session.h"
#include "session_lines.h"
#include "test_support.h"

namespace {

using namespace bf::octree;
using octree_test::hex;
using octree_test::lines;
using octree_test::octree_script;
using octree_test::run_octree_session;

// Cells on both sides of every octant's corner and, for the large tree, at the game's corners
// -256 and 0 one level down, where a root call of the game's geometry and an inner call of the
// large tree look alike.
const char* const game_tree_cells[] = {"0 0 0", "-1 -1 -1", "255 255 255", "-255 0 200", "100 -100 7"};
const char* const large_tree_cells[] = {"300 0 0",    "-511 511 -300", "0 0 0",  "-1 -1 -1",
                                        "255 -256 0", "-256 256 -256", "511 -1 0"};

// Every operation of the octree on body N (the seven through place, replace, find, unplace,
// find-many, range, bounds, walk, and the clear of the body's teardown further down); a walk whose
// visitor throws, and the same commands' finds and walk after it.
std::string operations_on(int body, const char* const* cells, std::size_t count) {
    const std::string n = std::to_string(body);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "place " + n + " " + cells[i] + "\n";
    text += "place " + n + " 400 0 0\nreplace " + n + " " + cells[0] + "\nreplace " + n + " 7 7 7\n";
    for (std::size_t i = 0; i < count; ++i) text += "find " + n + " " + cells[i] + "\n";
    text += "find " + n + " 5 5 5\nunplace " + n + " " + cells[1] + "\nunplace " + n + " " + cells[1] + "\n";
    text += "find-many " + n + " " + cells[0] + " " + cells[1] + " " + cells[2] + " 9 9 9\n";
    text += "range " + n + " -511 -511 -511 511 511 511\nrange " + n + " -256 -256 -256 0 0 0\n";
    text += "bounds " + n + "\nwalk " + n + "\nwalk " + n + " throw\nfind " + n + " " + cells[2] + "\nwalk " + n + "\n";
    return text;
}

std::string scenario() {
    std::string text = "body new\n" + operations_on(2, large_tree_cells, std::size(large_tree_cells));
    text += operations_on(1, game_tree_cells, std::size(game_tree_cells));
    // A large body filled and torn down: its clear.
    text += "body new\nplace 3 300 300 300\nplace 3 -300 -300 -300\nbody free 3\nchurn 1 1 300\n";
    return text + "wait 200\n";
}

std::string before_mods() {
    std::string text = "body new\n";
    for (const char* cell : game_tree_cells) text += std::string("place 1 ") + cell + "\n";
    return text;
}

struct neighbour_copy {
    const wchar_t* file;     // neighbour.dll, or a copy under another name
    std::string hooks;       // NEIGHBOUR_HOOKS_<STEM>
    std::vector<std::string> detours;  // the RVAs of its detours, whose counts must be above 0
};

struct neighbour_case {
    std::string name;
    const wchar_t* exe;
    std::vector<neighbour_copy> copies;
};

std::string upper_stem(const std::wstring& file) {
    std::string stem = bf::test::narrow(file.substr(0, file.size() - 4));
    for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return stem;
}

std::string detours_of(const std::vector<std::string>& rvas) {
    std::string text;
    for (const std::string& rva : rvas) text += (text.empty() ? "detour:" : ",detour:") + rva;
    return text;
}

std::vector<neighbour_case> neighbour_cases() {
    std::vector<std::string> all;
    for (const octree_operation& op : octree_operations) all.push_back(hex(op.rva));
    std::vector<neighbour_case> cases;
    for (const octree_operation& op : octree_operations)
        cases.push_back({std::string("a detour above the ") + op.name, L"brinefold64.exe",
                         {{L"neighbour.dll", detours_of({hex(op.rva)}), {hex(op.rva)}}}});
    cases.push_back({"detours above all seven", L"brinefold64.exe", {{L"neighbour.dll", detours_of(all), all}}});
    cases.push_back({"detours above all seven on the server", L"server64.exe", {{L"neighbour.dll", detours_of(all), all}}});
    const std::string find = hex(octree_operations[operation_find].rva);
    const std::string insert = hex(octree_operations[operation_insert].rva);
    const std::string remove = hex(octree_operations[operation_remove].rva);
    cases.push_back({"two mods' detours above the find, and a callback", L"brinefold64.exe",
                     {{L"neighbour.dll", detours_of({find}) + ",callback:" + insert, {find}},
                      {L"neighbour2.dll", detours_of({find, remove}), {find, remove}}}});
    return cases;
}

class OctreeUnderANeighbour : public ::testing::TestWithParam<neighbour_case> {};

TEST_P(OctreeUnderANeighbour, EveryOperationAnswersAsWithoutTheNeighbourWhichCountsItsCalls) {
    const neighbour_case& c = GetParam();
    octree_script alone;
    alone.exe = c.exe;
    alone.before_mods = before_mods();
    alone.while_loaded = scenario();
    alone.shutdown = false;
    const octree_test::octree_output expected = run_octree_session(alone);
    ASSERT_TRUE(expected.ran) << expected.transcript;
    // The answers of longreach alone, which the other tests check, are the reference; a few of them
    // here, so that the reference is known to be longreach's working octree.
    const lines& game = expected.game;
    EXPECT_NE(std::find(game.begin(), game.end(), "place 2 300 0 0 placed"), game.end()) << expected.transcript;
    EXPECT_NE(std::find(game.begin(), game.end(), "walk 2 throw: stopped by an exception at the first part"), game.end());
    EXPECT_EQ(game.back(), "wait 200");
    EXPECT_EQ(game[game.size() - 2], "churn 1 1 300: placed 300, found 300, wrong 0");

    const std::wstring copies = bf::test::fresh_temp_dir(L"neighbour_copies");
    octree_script with = alone;
    with.mods_after = "env NEIGHBOUR_REPORT_MS=20\n";
    for (const neighbour_copy& copy : c.copies) {
        const std::wstring path = copies + L"\\" + copy.file;
        ASSERT_TRUE(bf::test::copy_file(bf::test::bin_path(L"neighbour.dll"), path));
        with.mods_after += "env NEIGHBOUR_HOOKS_" + upper_stem(copy.file) + "=" + copy.hooks + "\nload " +
                           bf::test::narrow(path) + "\nwait-start\nwait-log neighbour " +
                           bf::test::narrow(copy.file) + ": \n";
    }
    const octree_test::octree_output out = run_octree_session(with);
    ASSERT_TRUE(out.ran) << out.transcript;
    EXPECT_EQ(out.game, expected.game) << out.transcript;
    EXPECT_EQ(out.mod, expected.mod) << out.transcript;

    const std::vector<std::string> neighbour = bf::test::log_messages(out.log, "neighbour");
    for (const neighbour_copy& copy : c.copies) {
        const std::string file = bf::test::narrow(copy.file);
        SCOPED_TRACE(file);
        EXPECT_NE(std::find(neighbour.begin(), neighbour.end(), "neighbour " + file + ": hooked " + copy.hooks),
                  neighbour.end())
            << out.transcript;
        for (const std::string& rva : copy.detours) {
            // The last report of the detour's count, made after the scenario's last command.
            const std::string head = "neighbour " + file + ": detour " + rva + " called ";
            unsigned long long calls = 0;
            for (const std::string& line : neighbour)
                if (line.rfind(head, 0) == 0) calls = std::stoull(line.substr(head.size()));
            EXPECT_GT(calls, 0u) << rva << "\n" << out.transcript;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OctreeUnderANeighbour, ::testing::ValuesIn(neighbour_cases()),
                         [](const auto& info) { return bf::test::case_name(info.param.name); });

// The neighbour alone in the game, shut down: its hooks counted every call they passed on, a storm
// of installs and removals around the game's finds and inserts failed none and changed no answer,
// and an install that fails leaves nothing hooked.
struct alone_case {
    const char* name;
    std::string hooks;
    std::string commands;
    lines game;
    lines stop;  // the neighbour's lines after "hooked ..." (or its failure) and the stop
};

lines run_alone(const alone_case& c, std::string& transcript, lines& messages) {
    const std::wstring root = bf::test::fresh_temp_dir(L"neighbour_alone");
    const std::string script = bf::test::env_line("TMP", root + L"\\") + bf::test::env_line("TEMP", root + L"\\") +
                               bf::test::env_line("LOCALAPPDATA", root) + "env NEIGHBOUR_HOOKS=" + c.hooks +
                               "\nbody new\nplace 1 0 0 0\nload " +
                               bf::test::narrow(bf::test::bin_path(L"neighbour.dll")) +
                               "\nwait-start\nwait-log neighbour neighbour.dll: \n" + c.commands + "shutdown\nunload\n";
    const bf::test::run_result run = bf::test::run_standin(bf::test::bin_path(L"brinefold64.exe"), script, 60000);
    transcript = run.output();
    messages = bf::test::log_messages(bf::test::read_file(root + L"\\brinefold_mods.log"), "neighbour");
    if (!run.started || run.timed_out || run.exit_code != 0) return {"the run failed"};
    // Without the session's own lines: env, body 1 and its part, load, status, wait-log, and the end.
    return lines(run.lines.begin() + 9, run.lines.end() - 2);
}

TEST(NeighbourMod, CountsWhatItPassesOnStormsWithoutFailuresAndHooksNothingAfterAFailure) {
    const std::string find = hex(octree_operations[operation_find].rva);
    const std::string insert = hex(octree_operations[operation_insert].rva);
    const std::string unloaded = "unloaded (0 hooks removed)";
    const alone_case cases[] = {
        // A find of a stored part and an insert each run the game's code once per level, 256 cells
        // down to one: 9 calls.
        {"a detour and a callback", "detour:" + find + ",callback:" + insert,
         "find 1 0 0 0\nplace 1 1 1 1\n",
         {"find 1 0 0 0 found", "place 1 1 1 1 placed"},
         {"neighbour neighbour.dll: hooked detour:" + find + ",callback:" + insert,
          "neighbour neighbour.dll: detour " + find + " called 9",
          "neighbour neighbour.dll: callback " + insert + " called 9", unloaded}},
        {"a storm", "storm:" + find + "/" + insert, "repeat 300 find 1 0 0 0\nrepeat 300 place 1 2 2 2\n",
         {}, {"neighbour neighbour.dll: hooked storm:" + find + "/" + insert}},
        {"a callback where its own detour is", "detour:" + find + ",callback:" + find, "find 1 0 0 0\n",
         {"find 1 0 0 0 found"},
         {"neighbour neighbour.dll: callback:" + find + " not hooked (a detour is already in place at this location)",
          unloaded}},
        {"an unknown kind", "detour:" + find + ",hook:" + insert, "find 1 0 0 0\n", {"find 1 0 0 0 found"},
         {"neighbour neighbour.dll: 'hook:" + insert + "': not callback:, detour:, bare: or storm:", unloaded}},
    };
    for (const alone_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string transcript;
        lines messages;
        const lines game = run_alone(c, transcript, messages);
        ASSERT_FALSE(messages.empty()) << transcript;
        messages.erase(messages.begin());  // "loaded (game at ...)"
        if (c.game.empty()) {
            // The storm: the repeated commands' answers, and its rounds, none failed.
            ASSERT_EQ(game.size(), 2u) << transcript;
            EXPECT_NE(game[0].find("(find 1 0 0 0 found)"), std::string::npos) << game[0];
            EXPECT_NE(game[1].find("(place 1 2 2 2 placed)"), std::string::npos) << game[1];
            ASSERT_EQ(messages.size(), 3u) << transcript;
            EXPECT_EQ(messages[0], c.stop[0]);
            EXPECT_EQ(messages[2], unloaded);
            unsigned long long rounds = 0, failed = 1;
            EXPECT_EQ(std::sscanf(messages[1].c_str(), ("neighbour neighbour.dll: storm " + find + "/" + insert +
                                                        " rounds %llu failed %llu").c_str(),
                                  &rounds, &failed),
                      2)
                << messages[1];
            EXPECT_GT(rounds, 0u);
            EXPECT_EQ(failed, 0u);
            continue;
        }
        EXPECT_EQ(game, c.game) << transcript;
        EXPECT_EQ(messages, c.stop) << transcript;
    }
}

}  // namespace
