// The sampler in the stand-in game, end to end: game threads busy in known game functions, and
// the report that names where their time went; a start when no thread can be made; and the
// driver's busy command itself.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "game/translation.h"
#include "scenario.h"

namespace {

using bf::test::bin_path;
using bf::test::starts_with;
using lines = std::vector<std::string>;

const std::string on_line =
    "sampler: on ([workbench] sampler = 1) - every 5 s the 20 places of the game's code that run most (REPORT 3.207)";

struct sampler_run {
    bool ran = false;
    lines game;     // the driver's result lines of the scenario's own commands
    lines sampler;  // the sampler's log lines, in order
    lines mod;      // every line of the mod, in order
    std::string transcript;
};

// Once the mod's start has ended.
const std::string after_start = bf::test::longreach_start_wait;

// One load of the mod with `scenario` between its load and its shutdown.
std::string mod_cycle(const std::string& scenario) { return bf::test::longreach_load() + scenario + "shutdown\nunload\n"; }

// The stand-in with the given settings.ini in place (none when empty); `script` follows the lines
// that set the process's folders.
sampler_run run_with_mod(const wchar_t* exe, const std::string& settings, const std::string& script) {
    const bf::test::scenario_folder folder(L"sampler_session");
    if (!settings.empty()) folder.write_settings(settings);
    const bf::test::session_run run = bf::test::run_in(folder, bin_path(exe), script, 60000);
    sampler_run out;
    out.ran = run.ran;
    for (const std::string& line : run.result.lines)
        if (starts_with(line, "busy ") || starts_with(line, "wait ") || starts_with(line, "resources ") ||
            starts_with(line, "error"))
            out.game.push_back(line);
    out.mod = bf::test::log_messages(run.log, "longreach");
    for (const std::string& line : out.mod)
        if (starts_with(line, "sampler: ")) out.sampler.push_back(line);
    out.transcript = run.transcript;
    return out;
}

const std::string sampler_on = "[workbench]\r\nsampler = 1\r\n";

struct bucket_line {
    unsigned rva = 0;
    unsigned count = 0;
    double share = 0;
};

bool read_bucket_line(const std::string& line, bucket_line& bucket) {
    char rest = 0;
    return std::sscanf(line.c_str(), "sampler:   %x  %u  (%lf %%)%c", &bucket.rva, &bucket.count, &bucket.share,
                       &rest) == 3;
}

class SamplerSession : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(SamplerSession, TheTopLineIsTheGameFunctionTheThreadsSpentMostTimeIn) {
    const sampler_run out = run_with_mod(GetParam(), sampler_on, mod_cycle(after_start + "busy 4 6000\nwait-log in the game's code\n"));
    ASSERT_TRUE(out.ran) << out.transcript;
    ASSERT_EQ(out.game.size(), 1u) << out.transcript;
    unsigned client_rva = 0;
    char rest = 0;
    ASSERT_EQ(std::sscanf(out.game[0].c_str(), "busy 4 6000 done %x%c", &client_rva, &rest), 1) << out.game[0];
    // The sampler names places of the running build.
    const bool server = GetParam()[0] == L's';
    const std::uint32_t rva = server ? bf::game::translate_rva(client_rva).value_or(0) : client_rva;

    // Set up first in the start: before every other line of the mod body but the settings file's.
    const auto first_body_line = std::find_if(out.mod.begin(), out.mod.end(), [](const std::string& line) {
        return starts_with(line, "sampler: ") ||
               (starts_with(line, "longreach") && !starts_with(line, "longreach settings: "));
    });
    ASSERT_NE(first_body_line, out.mod.end()) << out.transcript;
    EXPECT_EQ(*first_body_line, on_line);

    ASSERT_GE(out.sampler.size(), 3u) << out.transcript;
    EXPECT_EQ(out.sampler[0], on_line);
    double seconds = 0;
    unsigned long long all = 0, game = 0;
    ASSERT_EQ(std::sscanf(out.sampler[1].c_str(), "sampler: %lf s, %llu samples, %llu in the game's code%c", &seconds,
                          &all, &game, &rest),
              3)
        << out.sampler[1];
    EXPECT_GE(all, game);
    EXPECT_GT(game, 0u);
    const std::size_t buckets = out.sampler.size() - 2;
    EXPECT_LE(buckets, 20u) << out.transcript;  // one report: the stop came before a second one
    bucket_line top;
    ASSERT_TRUE(read_bucket_line(out.sampler[2], top)) << out.sampler[2];
    EXPECT_EQ(top.rva, rva) << out.transcript;
    EXPECT_GE(top.share, 50.0) << out.transcript;
    unsigned previous = top.count;
    for (std::size_t i = 3; i < out.sampler.size(); ++i) {
        bucket_line next;
        ASSERT_TRUE(read_bucket_line(out.sampler[i], next)) << out.sampler[i];
        EXPECT_LE(next.count, previous) << out.transcript;
        previous = next.count;
    }
}

TEST_P(SamplerSession, APeriodWithoutGameCodeLogsNoReportAndTheDefaultLeavesTheSamplerOff) {
    // The driver's thread sleeps from before the sampler starts, and no other thread runs the
    // game's code; 8 s pass the end of the first period.
    sampler_run out = run_with_mod(GetParam(), sampler_on, mod_cycle("wait 8000\n"));
    ASSERT_TRUE(out.ran) << out.transcript;
    EXPECT_EQ(out.sampler, lines{on_line}) << out.transcript;

    // The template has no sampler key: off.
    out = run_with_mod(GetParam(), "", mod_cycle(after_start + "busy 2 200\n"));
    ASSERT_TRUE(out.ran) << out.transcript;
    ASSERT_EQ(out.game.size(), 1u) << out.transcript;
    EXPECT_EQ(out.sampler, lines{}) << out.transcript;
}

// Each start and stop of the sampler gives back what it took, the winmm it loads included.
TEST(SamplerCycles, LoadsWithTheSamplerOnLeaveNoHandleBehind) {
    constexpr int cycles = 20;
    const std::string cycle = mod_cycle(after_start);
    std::string script = cycle + "resources\n";
    for (int i = 1; i < cycles; ++i) script += cycle;
    const sampler_run out = run_with_mod(L"brinefold64.exe", sampler_on, script + "resources\n");
    ASSERT_TRUE(out.ran) << out.transcript;
    ASSERT_EQ(out.game.size(), 2u) << out.transcript;
    unsigned long first = 0, last = 0;
    ASSERT_EQ(std::sscanf(out.game[0].c_str(), "resources handles %lu", &first), 1) << out.game[0];
    ASSERT_EQ(std::sscanf(out.game[1].c_str(), "resources handles %lu", &last), 1) << out.game[1];
    EXPECT_LE(last, first + 3) << out.transcript;
    EXPECT_EQ(std::count(out.sampler.begin(), out.sampler.end(), on_line), cycles) << out.transcript;
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, SamplerSession, ::testing::Values(L"brinefold64.exe", L"server64.exe"),
                         [](const auto& info) { return std::string(info.param[0] == L'b' ? "Client" : "Server"); });

TEST(SamplerStart, LogsTheOnLineWhenNoThreadCanBeMade) {
    // late_sampler.dll starts the sampler while the stand-in ends, when no thread can be made.
    const bf::test::scenario_folder folder(L"sampler_late");
    const bf::test::session_run run = bf::test::run_in(
        folder, bin_path(L"brinefold64.exe"), bf::test::load_line(bin_path(L"late_sampler.dll")) + "wait-start\n", 60000);
    ASSERT_TRUE(run.ran) << run.transcript;
    lines sampler;
    for (const std::string& line : bf::test::log_messages(run.log, "late_sampler"))
        if (starts_with(line, "sampler: ") || starts_with(line, "late: ")) sampler.push_back(line);
    // Off: no thread, and no event kept for it; the stop then does nothing.
    EXPECT_EQ(sampler, (lines{on_line, "late: thread none, stop event none, 0 more handles", "late: stopped"}))
        << run.transcript;
}

TEST(BusyCommand, NamesTheSameGameFunctionInBothBuildsAndRefusesBadArguments) {
    const std::string script = "busy 3 50\nbusy 1 1\nbusy\nbusy 0 10\nbusy 65 10\nbusy 1 0\nbusy 1 600001\n"
                               "busy x 10\nbusy 1 10 20\n";
    const bf::test::run_result client = bf::test::run_standin(bin_path(L"brinefold64.exe"), script);
    const bf::test::run_result server = bf::test::run_standin(bin_path(L"server64.exe"), script);
    ASSERT_EQ(client.lines.size(), 9u) << client.output();
    // Client RVAs in both builds: the server's place is translated back.
    EXPECT_EQ(server.lines, client.lines) << server.output();
    unsigned rva = 0;
    char rest = 0;
    ASSERT_EQ(std::sscanf(client.lines[0].c_str(), "busy 3 50 done %x%c", &rva, &rest), 1) << client.output();
    ASSERT_TRUE(bf::game::translate_rva(rva).has_value()) << client.lines[0];
    EXPECT_EQ(client.lines[1], "busy 1 1 done " + client.lines[0].substr(std::string("busy 3 50 done ").size()));
    for (std::size_t i = 2; i < client.lines.size(); ++i)
        EXPECT_EQ(client.lines[i], "error: usage: busy THREADS MS (1 to 64 threads, 1 to 600000 ms)") << i;
}

}  // namespace
