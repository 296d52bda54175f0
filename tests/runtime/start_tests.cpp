// Start and shutdown of a mod in the stand-in game, driven through the scenario language.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "scenario.h"

namespace {

using bf::test::log_messages;
using bf::test::scenario_folder;

// First log message of a mod that accepts any game when the executable does not match. The probe
// tests below run on a modified game, so their logs have to begin with it.
const std::string loaded_without_mapping =
    "loaded WITHOUT the mapping: this game build is not 1.15.27 build 26998475, the mod says BF_MOD_ANY_GAME()";

// A game whose executable differs from the mapping's (one byte appended).
std::wstring modified_game(const scenario_folder& folder) {
    return bf::test::copy_standin(L"brinefold64.exe", folder.root, L"brinefold64.exe", true);
}

TEST(Start, AGameThatDoesNotMatchIsNotStartedAndNeverStopped) {
    scenario_folder folder(L"strict");
    const std::wstring game = modified_game(folder);
    ASSERT_FALSE(game.empty());
    const auto run = bf::test::run_standin(game, folder.prelude() + bf::test::load_line(bf::test::bin_path(L"strict_mod.dll")) +
                                                      "wait-start\nstatus\nshutdown\nunload\n");
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, 0u);
    // The refusal is expected twice in the output, once from wait-start and once from the status
    // command. Level 2 is also what a start that ended with an error reports.
    const std::string refused = "status strict 2 not started: the game does not match the mapping";
    EXPECT_EQ(run.lines, (std::vector<std::string>{"env TMP", "env TEMP", "env LOCALAPPDATA", "env APPDATA",
                                                   "load strict ok", refused, refused, "shutdown strict 0",
                                                   "unload strict"}));

    const auto messages = log_messages(folder.log(), "strict");
    // The exact count matters: a "strict started" or "strict stopped" line would show that the
    // mod's code ran despite the refusal.
    ASSERT_EQ(messages.size(), 5u) << folder.log();
    EXPECT_EQ(messages[0], "NOT STARTED: the game does not match the mapping.");
    EXPECT_EQ(messages[1], "  File: " + bf::test::narrow(game));
    // After a hash mismatch no signature is tried.
    EXPECT_EQ(messages[2], "  SHA-256: MISMATCH, Signatures 0/194");
    // Only the beginning is compared, since the rest of the line depends on the hash of the
    // modified copy.
    EXPECT_EQ(messages[3].rfind("  Reason: SHA-256 does not match the mapping (running binary: ", 0), 0u)
        << messages[3];
    EXPECT_EQ(messages[4], "unloaded (0 hooks removed)");
}

TEST(Start, OnTheGameOfTheMappingTheModRunsAndIsStopped) {
    for (const wchar_t* exe : {L"brinefold64.exe", L"server64.exe"}) {
        scenario_folder folder(L"match");
        const auto run = bf::test::run_standin(bf::test::bin_path(exe),
                                               folder.prelude() + bf::test::load_line(bf::test::bin_path(L"strict_mod.dll")) +
                                                   "wait-start\nshutdown\nstatus\nunload\n");
        EXPECT_EQ(run.exit_code, 0u);
        // Four env lines from the prelude, then one line each for load, wait-start, shutdown,
        // status and unload.
        ASSERT_EQ(run.lines.size(), 9u) << run.output();
        EXPECT_EQ(run.lines[5], "status strict 0 running");
        EXPECT_EQ(run.lines[6], "shutdown strict 0");
        // A shutdown does not change the status; it still reads as the start left it.
        EXPECT_EQ(run.lines[7], "status strict 0 running");
        const auto messages = log_messages(folder.log(), "strict");
        ASSERT_EQ(messages.size(), 4u) << folder.log();
        // The load address can differ between runs, so the pattern fixes only its form.
        EXPECT_TRUE(std::regex_match(messages[0],
                                     std::regex("loaded \\(game at 0x[0-9a-f]+, mapping 1\\.15\\.27 build 26998475\\)")))
            << messages[0];
        EXPECT_EQ(messages[1], "strict started");
        EXPECT_EQ(messages[2], "strict stopped");
        EXPECT_EQ(messages[3], "unloaded (0 hooks removed)");
    }
}

// One way for the probe's start and stop to end, with the status, shutdown result and log it must
// produce. Empty strings select the probe's ordinary start or stop.
struct start_case {
    const char* start;  // PROBE_START
    const char* stop;   // PROBE_STOP
    const char* final_status;
    // 0 when the shutdown completes, even if start or stop threw; 2 when the start does not end in
    // time.
    int shutdown_result;
    std::vector<std::string> after_load;  // the probe's messages after the first line
};

class StartOutcome : public ::testing::TestWithParam<start_case> {};

TEST_P(StartOutcome, LogsStatusAndShutdownResult) {
    const start_case& c = GetParam();
    scenario_folder folder(L"start");
    const std::wstring game = modified_game(folder);
    ASSERT_FALSE(game.empty());
    // A start thread that still runs in the module's code keeps the module through the unload.
    const std::string script = folder.prelude() + "env PROBE_START=" + c.start + "\nenv PROBE_STOP=" + c.stop +
                               "\n" + bf::test::load_line(bf::test::bin_path(L"probe_mod.dll")) +
                               "wait-start\nshutdown\nshutdown\nstatus\nunload\nwait 100\n";
    const auto run = bf::test::run_standin(game, script);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, 0u);
    // Output positions: 0 to 3 prelude, 4 and 5 the probe's env lines, 6 load, 7 wait-start, 8 and
    // 9 the shutdowns, 10 status, 11 unload, 12 wait.
    ASSERT_EQ(run.lines.size(), 13u) << run.output();
    EXPECT_EQ(run.lines[11], "unload probe");
    EXPECT_EQ(run.lines[6], "load probe ok");
    EXPECT_EQ(run.lines[7].rfind("status probe ", 0), 0u);
    // Level -1 is the record's value before the first status is set, so finding it here means no
    // result was awaited.
    EXPECT_NE(run.lines[7].rfind("status probe -1", 0), 0u) << "wait-start returned before the start";
    EXPECT_EQ(run.lines[8], "shutdown probe " + std::to_string(c.shutdown_result));
    EXPECT_EQ(run.lines[9], "shutdown probe 0");  // the second shutdown does nothing
    EXPECT_EQ(run.lines[10], std::string("status probe ") + c.final_status);

    std::vector<std::string> expected{loaded_without_mapping};
    expected.insert(expected.end(), c.after_load.begin(), c.after_load.end());
    // Comparing the whole list also proves that the second shutdown does not run the stop again,
    // as that would add another "probe stopped".
    EXPECT_EQ(log_messages(folder.log(), "probe"), expected);
}

const char* const running = "0 running without the mapping (BF_MOD_ANY_GAME)";
const char* const does_not_end =
    "WARNING: bf_mod_start() does not end (5 s) - does the loop check bf::mod::sleep()?";

// The stop runs even after a start that threw or never ended, hence "probe stopped" in each case.
// The two loops differ in how they react to the shutdown: "sleep-loop" ends and gives 0, while
// "loop" goes on, so the shutdown warns after 5 s and returns 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartOutcome,
    ::testing::Values(
        start_case{"", "", running, 0, {"probe started", "probe stopped", "unloaded (0 hooks removed)"}},
        start_case{"throw-std",
                   "",
                   "2 stopped by an error: probe start failed",
                   0,
                   {"ERROR in bf_mod_start(): probe start failed", "probe stopped", "unloaded (0 hooks removed)"}},
        start_case{"throw-unknown",
                   "",
                   "2 stopped by an unknown error",
                   0,
                   {"ERROR in bf_mod_start(): unknown exception", "probe stopped", "unloaded (0 hooks removed)"}},
        start_case{"sleep-loop", "", running, 0, {"probe loop ended", "probe stopped", "unloaded (0 hooks removed)"}},
        start_case{"",
                   "throw",
                   running,
                   0,
                   {"probe started", "probe stopped", "ERROR in bf_mod_stop()", "unloaded (0 hooks removed)"}},
        start_case{"loop", "", running, 2, {does_not_end, "probe stopped", "unloaded (0 hooks removed)"}}),
    [](const auto& info) {
        const start_case& c = info.param;
        // Without this branch the plain case would get an empty name, which GoogleTest does not
        // accept. Other cases join the parts that are set, so a stop of "throw" alone gives "Stop"
        // followed by its case name.
        if (!c.start[0] && !c.stop[0]) return std::string("PlainStartAndStop");
        return (c.start[0] ? "Start" + bf::test::case_name(c.start) : "") +
               (c.stop[0] ? "Stop" + bf::test::case_name(c.stop) : "");
    });

TEST(Start, WithoutTheShutdownNothingIsStoppedAndNothingMoreIsLogged) {
    // The process ends with the mod loaded, or with a mod that was unloaded without its shutdown
    // and so stays loaded: only the hooks are removed, quietly. The status reads running before the
    // start has logged, so the scenario waits for the start's line.
    for (const char* ending : {"", "unload\nstatus\n"}) {
        // A new folder for each ending keeps the first run's messages out of the second log.
        scenario_folder folder(L"detach");
        const std::wstring game = modified_game(folder);
        const auto run = bf::test::run_standin(game, folder.prelude() +
                                                         bf::test::load_line(bf::test::bin_path(L"probe_mod.dll")) +
                                                         "wait-start\nwait-log probe started\n" + ending);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.exit_code, 0u) << run.output();
        // Four env lines, load, the wait-start status and the wait-log result make 7; the second
        // ending adds two more.
        ASSERT_GE(run.lines.size(), 7u) << run.output();
        EXPECT_EQ(run.lines[6], "wait-log ok") << run.output();
        if (*ending) {
            ASSERT_EQ(run.lines.size(), 9u) << run.output();
            EXPECT_EQ(run.lines[7], "unload probe");
            // The driver no longer lists the mod after unload, even though its module stays in the
            // process.
            EXPECT_EQ(run.lines[8], "error: status: no mod is loaded");
        }
        // Both endings must leave the same two lines; a "probe stopped" or "unloaded" line would
        // mean that the stop or the full cleanup ran.
        EXPECT_EQ(log_messages(folder.log(), "probe"),
                  (std::vector<std::string>{loaded_without_mapping, "probe started"}));
    }
}

TEST(Start, ATempFolderThatIsMissingCostsTheLogOnly) {
    scenario_folder folder(L"notmp");
    const std::wstring missing = folder.root + L"\\missing\\";
    // These env lines come after the prelude and so replace its TMP and TEMP. They add two lines
    // of output, which moves the wait-start status to position 7.
    const auto run = bf::test::run_standin(
        modified_game(folder), folder.prelude() + bf::test::env_line("TMP", missing) + bf::test::env_line("TEMP", missing) +
                                   bf::test::load_line(bf::test::bin_path(L"probe_mod.dll")) + "wait-start\nshutdown\nunload\n");
    ASSERT_EQ(run.lines.size(), 10u) << run.output();
    EXPECT_EQ(run.lines[7], std::string("status probe ") + running);
    EXPECT_EQ(run.lines[8], "shutdown probe 0");
    // The folder must not be created for the log's sake, and the log must not land in the
    // scenario's usual place either.
    EXPECT_FALSE(bf::test::file_exists(missing));
    EXPECT_FALSE(bf::test::file_exists(folder.log_file()));
}

}  // namespace
