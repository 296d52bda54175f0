// The example mod of the family, find_counter.dll, in the stand-in game: beside longreach, on a game
// that does not match the mapping, with its report loop, and on code it does not know.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "console_run.h"
#include "scenario.h"

namespace {

using bf::test::log_messages;
using bf::test::scenario_folder;

std::string example_load() { return bf::test::load_line(bf::test::bin_path(L"find_counter.dll")); }

const std::string counting = "find_counter: counting the calls of part_find (8d3a80)";
const std::regex loaded_with_mapping("loaded \\(game at 0x[0-9a-f]+, mapping 1\\.15\\.27 build 26998475\\)");

// The messages of one mod on the console: each of its lines starts with the time stamp and the
// name wherever the driver's output left the cursor, and runs to the end of its row.
std::vector<std::string> console_messages(const std::vector<std::string>& rows, const std::string& mod_name) {
    const std::regex line("[0-2][0-9]:[0-5][0-9]:[0-5][0-9] \\[" + mod_name + "\\] (.*)$");
    std::vector<std::string> messages;
    for (const std::string& row : rows) {
        std::smatch m;
        if (std::regex_search(row, m, line)) messages.push_back(m[1]);
    }
    return messages;
}

// longreach and the example in one game process, each hooking its part of one call path: the
// example's detour on part_find, longreach's wrapper of the octree find below it.
TEST(TwoMods, ShareTheConsoleAndTheLogWithOneRotation) {
    scenario_folder folder(L"two_mods");
    ASSERT_TRUE(bf::test::write_file(folder.log_file(), "previous run\n"));
    const std::wstring script = folder.root + L"\\session.txt";
    ASSERT_TRUE(bf::test::write_file(
        script, folder.prelude() + bf::test::load_line(bf::test::bin_path(L"longreach.dll")) + example_load() +
                    "wait-start\nwait-log " + counting + "\nwait-log longreach status: cursor limit\n"
                    "body new\nplace 1 300 0 0\nfind 1 300 0 0\nfind 1 1 1 1\nshutdown\nunload\n"));

    const auto run = bf::test::run_standin_in_console(bf::test::bin_path(L"brinefold64.exe"), script);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.title, "Brinefold Mods");

    const std::string log = folder.log();
    for (const std::string& line : bf::test::split_lines(log))
        EXPECT_TRUE(std::regex_search(line, std::regex("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9] \\[(longreach|find_counter)\\] ")))
            << "a line without its mod's name: " << line;
    const auto longreach = log_messages(log, "longreach");
    const auto example = log_messages(log, "find_counter");
    ASSERT_GE(longreach.size(), 3u) << log;
    EXPECT_TRUE(std::regex_match(longreach.front(), loaded_with_mapping)) << longreach.front();
    EXPECT_EQ(longreach.back(), "unloaded (0 hooks removed)");
    ASSERT_EQ(example.size(), 4u) << log;
    EXPECT_TRUE(std::regex_match(example[0], loaded_with_mapping)) << example[0];
    EXPECT_EQ(example[1], counting);
    EXPECT_EQ(example[2], "find_counter: detour removed after 2 calls of part_find");
    EXPECT_EQ(example[3], "unloaded (0 hooks removed)");

    // The one console shows each mod's lines as the log has them.
    std::string screen;
    for (const std::string& row : run.rows) screen += row + "\n";
    EXPECT_EQ(console_messages(run.rows, "longreach"), longreach) << screen;
    EXPECT_EQ(console_messages(run.rows, "find_counter"), example) << screen;

    // The first line of the process moved the run before aside; the second mod moved nothing.
    EXPECT_EQ(bf::test::read_file(folder.old_log_file()), "previous run\n");
    EXPECT_EQ(log.find("previous run"), std::string::npos);
}

struct game_case {
    const wchar_t* executable;
};

class AnyGame : public ::testing::TestWithParam<game_case> {};

// The example exports bfmod_any_game and checks part_find's bytes itself: on a modified copy of
// the game it runs, and its detour counts (through the server's translation on the server).
TEST_P(AnyGame, StartsOnAGameThatDoesNotMatchAndCounts) {
    scenario_folder folder(L"any_game");
    const std::wstring game = bf::test::copy_standin(GetParam().executable, folder.root, GetParam().executable, true);
    ASSERT_FALSE(game.empty());
    const auto run = bf::test::run_standin(
        game, folder.prelude() + example_load() + "wait-start\nwait-log " + counting +
                  "\nbody new\nfind 1 0 0 0\nshutdown\nstatus\nunload\n");
    EXPECT_EQ(run.exit_code, 0u);
    ASSERT_EQ(run.lines.size(), 12u) << run.output();
    EXPECT_EQ(run.lines[4], "load find_counter ok");
    EXPECT_EQ(run.lines[5], "status find_counter 0 running without the mapping (BF_MOD_ANY_GAME)");
    EXPECT_EQ(run.lines[8], "find 1 0 0 0 none");
    EXPECT_EQ(run.lines[9], "shutdown find_counter 0");
    EXPECT_EQ(run.lines[10], "status find_counter 0 running without the mapping (BF_MOD_ANY_GAME)");
    EXPECT_EQ(log_messages(folder.log(), "find_counter"),
              (std::vector<std::string>{"loaded WITHOUT the mapping: this game build is not 1.15.27 build 26998475, "
                                        "the mod says BF_MOD_ANY_GAME()",
                                        counting, "find_counter: detour removed after 1 calls of part_find",
                                        "unloaded (0 hooks removed)"}));
}

INSTANTIATE_TEST_SUITE_P(Games, AnyGame,
                         ::testing::Values(game_case{L"brinefold64.exe"}, game_case{L"server64.exe"}),
                         [](const auto& info) { return bf::test::case_name(bf::test::narrow(info.param.executable)); });

// With report_ms set, the start stays in its loop on bf::mod::sleep: the shutdown ends it at once
// (a start that does not end makes the shutdown wait 5 s and answer 2).
TEST(ReportLoop, EndsAtTheShutdownWithResultZero) {
    scenario_folder folder(L"report_loop");
    ASSERT_TRUE(bf::test::write_settings(folder.local, "[find_counter]\nreport_ms = 20\n", L"find_counter"));
    const auto run = bf::test::run_standin(
        bf::test::bin_path(L"brinefold64.exe"),
        folder.prelude() + example_load() + "wait-start\nwait-log " + counting +
            "\nbody new\nfind 1 0 0 0\nwait-log find_counter: part_find calls so far: 1\nshutdown\nstatus\nunload\n");
    EXPECT_EQ(run.exit_code, 0u);
    ASSERT_EQ(run.lines.size(), 13u) << run.output();
    EXPECT_EQ(run.lines[9], "wait-log ok");
    EXPECT_EQ(run.lines[10], "shutdown find_counter 0");
    EXPECT_EQ(run.lines[11], "status find_counter 0 running");
    const auto messages = log_messages(folder.log(), "find_counter");
    ASSERT_EQ(messages.size(), 6u) << folder.log();
    EXPECT_TRUE(std::regex_match(messages[0], loaded_with_mapping)) << messages[0];
    EXPECT_EQ(std::vector<std::string>(messages.begin() + 1, messages.end()),
              (std::vector<std::string>{counting, "find_counter: part_find calls so far: 1",
                                        "find_counter: report loop ended",
                                        "find_counter: detour removed after 1 calls of part_find",
                                        "unloaded (0 hooks removed)"}));
}

// Game code that differs from the bytes the example knows: no detour, and the status says so.
TEST(PartFindCheck, CodeThatDiffersIsNotHooked) {
    scenario_folder folder(L"part_find_differs");
    const auto run = bf::test::run_standin(
        bf::test::bin_path(L"brinefold64.exe"),
        folder.prelude() + "poke 8d3a85 48 89 da\n" + example_load() +
            "wait-start\nwait-log find_counter: part_find\nstatus\nshutdown\nunload\n");
    EXPECT_EQ(run.exit_code, 0u);
    ASSERT_EQ(run.lines.size(), 11u) << run.output();
    EXPECT_EQ(run.lines[8], "status find_counter 2 not started: part_find is not the code this mod knows");
    EXPECT_EQ(run.lines[9], "shutdown find_counter 0");
    const auto messages = log_messages(folder.log(), "find_counter");
    ASSERT_EQ(messages.size(), 3u) << folder.log();
    EXPECT_EQ(messages[1], "find_counter: part_find (8d3a80) is not the code this mod knows - not hooked");
    EXPECT_EQ(messages[2], "unloaded (0 hooks removed)");
}

// The README's "Your first hook" as it says it runs: the entry callback sees each call of part_find
// with its cell, the game's code answers as without it, and the stop takes it out.
TEST(FirstHook, CountsTheCallsAndSeesTheCellOfTheLast) {
    scenario_folder folder(L"first_hook");
    const auto run = bf::test::run_standin(
        bf::test::bin_path(L"brinefold64.exe"),
        folder.prelude() + bf::test::load_line(bf::test::bin_path(L"first_hook.dll")) +
            "wait-start\nwait-log first_hook: watching part_find\n"
            "body new\nfind 1 5 6 7\nfind 1 -2 3 -4\nshutdown\nunload\n");
    EXPECT_EQ(run.exit_code, 0u);
    const std::string output = run.output();
    EXPECT_NE(output.find("find 1 5 6 7 none\n"), std::string::npos) << output;
    EXPECT_NE(output.find("find 1 -2 3 -4 none\n"), std::string::npos) << output;
    EXPECT_NE(output.find("shutdown first_hook 0\n"), std::string::npos) << output;
    const auto messages = log_messages(folder.log(), "first_hook");
    ASSERT_EQ(messages.size(), 4u) << folder.log();
    EXPECT_TRUE(std::regex_match(messages[0], loaded_with_mapping)) << messages[0];
    EXPECT_EQ(std::vector<std::string>(messages.begin() + 1, messages.end()),
              (std::vector<std::string>{"first_hook: watching part_find",
                                        "first_hook: 2 calls of part_find, the last one at cell -2 3 -4; callback removed",
                                        "unloaded (0 hooks removed)"}));
}

}  // namespace
