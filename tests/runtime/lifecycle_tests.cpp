// The mod's lifetime in the game process: an unload at any moment, an unload without the shutdown,
// and many loads and unloads in one process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "scenario.h"

namespace {

using bf::test::log_messages;
using bf::test::scenario_folder;

std::wstring client() { return bf::test::bin_path(L"brinefold64.exe"); }
std::string longreach_load() { return bf::test::load_line(bf::test::bin_path(L"longreach.dll")); }

// The last line of longreach's start.
const std::string start_done = "longreach status: cursor limit";

std::size_t count_of(const std::vector<std::string>& lines, const std::string& prefix) {
    std::size_t n = 0;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

struct unload_case {
    const char* name;
    const char* script;  // after the prelude and the load; ends with "wait 300" and "zoom 1000"
    const char* zoom;    // what the game's camera does then
};

class UnloadAtAnyMoment : public ::testing::TestWithParam<unload_case> {};

// The start thread may still be running the mod's code when the loader frees the module. The
// process goes on, and after the unload the game has either the mod whole or the game's limits.
TEST_P(UnloadAtAnyMoment, RunsNoFreedCode) {
    const unload_case& c = GetParam();
    scenario_folder folder(L"unload_at_once");
    const auto run = bf::test::run_standin(client(), folder.prelude() + longreach_load() + c.script);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, 0u) << run.output();
    ASSERT_GE(run.lines.size(), 2u) << run.output();
    EXPECT_EQ(run.lines[run.lines.size() - 2], "wait 300");
    EXPECT_EQ(run.lines.back(), c.zoom);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, UnloadAtAnyMoment,
    ::testing::Values(
        // Without the shutdown the mod stays loaded and finishes its start.
        unload_case{"RightAfterTheLoad", "unload\nwait-log longreach status: cursor limit\nwait 300\nzoom 1000\n",
                    "zoom 1000: camera at 500 m"},
        unload_case{"ShutdownAndUnloadRightAfterTheLoad", "shutdown\nunload\nwait 300\nzoom 1000\n",
                    "zoom 1000: camera at 50 m"},
        unload_case{"AfterTheStart", "wait-start\nunload\nwait 300\nzoom 1000\n", "zoom 1000: camera at 500 m"}),
    [](const auto& info) { return std::string(info.param.name); });

// A loader that frees the module without the shutdown leaves the mod loaded and working: a later
// load finds it running, and its shutdown then undoes it and lets the next unload free it.
TEST(Lifecycle, AnUnloadWithoutTheShutdownKeepsTheModUntilItsShutdown) {
    scenario_folder folder(L"unload_kept");
    const auto run = bf::test::run_standin(
        client(), folder.prelude() + longreach_load() + "wait-log " + start_done + "\nunload\ncursor 511 0 0\n" +
                      longreach_load() + "status\ncursor 511 0 0\nshutdown\nunload\ncursor 511 0 0\n" +
                      longreach_load() + "wait-start\nshutdown\nunload\n");
    EXPECT_EQ(run.exit_code, 0u);
    const std::vector<std::string> expected = {
        "env TMP", "env TEMP", "env LOCALAPPDATA", "env APPDATA",
        "load longreach ok", "wait-log ok", "unload longreach",
        "cursor 511 0 0 accepted",  // still the mod's limit
        "load longreach ok", "status longreach 0 running",
        "cursor 511 0 0 accepted", "shutdown longreach 0", "unload longreach",
        "cursor 511 0 0 refused",  // the game's own limit again
        "load longreach ok", "status longreach 0 running", "shutdown longreach 0", "unload longreach"};
    EXPECT_EQ(run.lines, expected);
    // The second load found the module of the first, still started; the third started anew.
    const auto messages = log_messages(folder.log(), "longreach");
    EXPECT_EQ(count_of(messages, "loaded (game at 0x"), 2u) << folder.log();
    EXPECT_EQ(count_of(messages, "unloaded (0 hooks removed)"), 2u) << folder.log();
}

struct under_wrapper_case {
    const char* name;
    const char* script;          // after the prelude; ends with the build's join
    const char* shutdown;        // the shutdown's line
    const char* join;            // the build's line at its join
    bool returned_before_unload; // the wrapper's line after the game's build precedes the shutdown's last
    bool warned;
};

class GameThreadUnderAWrapper : public ::testing::TestWithParam<under_wrapper_case> {};

// A game thread inside the game's build, below the mod's wrapper, returns into the wrapper when
// the build ends: the shutdown waits for that, or keeps the module when it does not come in time.
// Either way the unload and the thread's return run no freed code and the process ends cleanly.
TEST_P(GameThreadUnderAWrapper, NeverReturnsIntoAFreedModule) {
    const under_wrapper_case& c = GetParam();
    scenario_folder folder(L"under_wrapper");
    std::string script = folder.prelude() + c.script + "zoom 1000\n";
    const std::string load = bf::test::load_line(bf::test::bin_path(L"build_detour.dll"));
    script.replace(script.find("LOAD\n"), 5, load);
    const auto run = bf::test::run_standin(client(), script);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, 0u) << run.output();
    EXPECT_EQ(count_of(run.lines, c.shutdown), 1u) << run.output();
    EXPECT_EQ(count_of(run.lines, c.join), 1u) << run.output();
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "zoom 1000: camera at 50 m");

    const auto messages = log_messages(folder.log(), "build_detour");
    const auto at = [&](const std::string& prefix) {
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (messages[i].rfind(prefix, 0) == 0) return i;
        return messages.size();
    };
    const std::size_t unloaded = at("unloaded (");
    ASSERT_LT(unloaded, messages.size()) << folder.log();
    EXPECT_EQ(at("WARNING: a callback is still running - unloading would be unsafe.") < messages.size(), c.warned)
        << folder.log();
    const std::size_t returned = at("build_detour: the game's build returned (1)");
    if (c.returned_before_unload) {
        EXPECT_LT(returned, unloaded) << folder.log();
    } else if (at("build_detour: in the game's build") < messages.size()) {
        // The wrapper's code ran after the shutdown, in the module it kept.
        EXPECT_GT(returned, unloaded) << folder.log();
        EXPECT_LT(returned, messages.size()) << folder.log();
    } else {
        EXPECT_EQ(returned, messages.size()) << folder.log();  // the build never went through the wrapper
    }
}

INSTANTIATE_TEST_SUITE_P(
    Builds, GameThreadUnderAWrapper,
    ::testing::Values(
        // The game's build ends within the shutdown's wait: the shutdown waits for it, then says safe.
        under_wrapper_case{"ReturnsWithinTheWait",
                           "LOAD\nwait-log build_detour: wrapper in place\nbuild-start 3 1 1000\n"
                           "wait-log build_detour: in the game's build\nshutdown\nunload\nbuild-join\n",
                           "shutdown build_detour 0", "build-join 3 1 hung after 1000 ms", true, false},
        // It ends long after: result 3, the module stays, and the late return into the wrapper is safe.
        under_wrapper_case{"ReturnsAfterTheWait",
                           "LOAD\nwait-log build_detour: wrapper in place\nbuild-start 3 1 5000\n"
                           "wait-log build_detour: in the game's build\nshutdown\nunload\nbuild-join\n",
                           "shutdown build_detour 3", "build-join 3 1 hung after 5000 ms", false, true},
        // A build begun before the wrapper was placed never returns into the module: no wait.
        under_wrapper_case{"BegunBeforeTheWrapper",
                           "build-start 3 1 3000\nwait 100\nLOAD\nwait-log build_detour: wrapper in place\n"
                           "shutdown\nunload\nbuild-join\n",
                           "shutdown build_detour 0", "build-join 3 1 hung after 3000 ms", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct resources {
    unsigned long handles = 0;
    unsigned long long committed_kib = 0;
    unsigned long tls_free = 0;
};

bool parse_resources(const std::string& line, resources& r) {
    return std::sscanf(line.c_str(), "resources handles %lu committed %llu KiB tls-free %lu", &r.handles,
                       &r.committed_kib, &r.tls_free) == 3;
}

// Every load, start, shutdown and unload of the mod gives back what it took: the process's
// handles, committed memory and free TLS indexes after 100 cycles are those after the first.
TEST(Lifecycle, AHundredCyclesLeaveNoHandleTlsIndexOrMemoryBehind) {
    constexpr int cycles = 100;
    scenario_folder folder(L"cycles");
    const std::string cycle = longreach_load() + "wait-start\nshutdown\nunload\n";
    std::string script = folder.prelude() + cycle + "resources\n";
    for (int i = 1; i < cycles; ++i) script += cycle;
    script += "resources\n";
    const auto run = bf::test::run_standin(client(), script, 600000);
    EXPECT_EQ(run.exit_code, 0u);
    ASSERT_EQ(run.lines.size(), 4u + 4u * cycles + 2u) << run.output();
    EXPECT_EQ(count_of(run.lines, "status longreach 0 running"), std::size_t{cycles});
    EXPECT_EQ(count_of(run.lines, "shutdown longreach 0"), std::size_t{cycles});

    resources first, last;
    ASSERT_TRUE(parse_resources(run.lines[4 + 4], first)) << run.lines[4 + 4];
    ASSERT_TRUE(parse_resources(run.lines.back(), last)) << run.lines.back();
    EXPECT_LE(last.handles, first.handles + 3) << "handles after the first cycle: " << first.handles;
    EXPECT_EQ(last.tls_free, first.tls_free);
    // The pages of the vehicle octree's and the face watch's detours go back at each shutdown too.
    EXPECT_LE(last.committed_kib, first.committed_kib + 1024)
        << "committed after the first cycle: " << first.committed_kib << " KiB";

    // Each cycle did the whole start and stop, the zoom value's memory included.
    const auto messages = log_messages(folder.log(), "longreach");
    EXPECT_EQ(count_of(messages, "longreach: the editor camera zooms out to 500 m"), std::size_t{cycles});
    EXPECT_EQ(count_of(messages, "unloaded (0 hooks removed)"), std::size_t{cycles});
}

}  // namespace

namespace {

// The process ends while the start thread places the mod's hooks: each placement holds the
// process's other threads, the one that ends the process among them. The loader frees the module
// a few milliseconds after the load (without the shutdown, so the start goes on), then the script
// ends. The moment goes from 0 to 20 ms so that the end meets every part of the start on any
// machine, and eight runs go at once, which keeps Wine's server as busy as a loaded test run
// (alone, one run in a few hundred met the fault; with the other tests beside it, one in 18).
// The thread that ends the process, suspended by a hold just as its end stops the holder, would
// stay suspended for good: the hold takes the loader lock, which the end takes before it stops the
// other threads. The start's reads of the settings file take it too: the end frees the system
// reader's cache of files, and one that a stopped start had left half changed made that free spin
// for good (about one run in 1,500 here, more on a loaded machine).
TEST(Lifecycle, TheProcessEndsWhileTheStartHoldsItsThreads) {
    constexpr int parallel = 8;
    constexpr int runs_each = 30;
    constexpr int moments = 21;
    const std::wstring exe = bf::test::bin_path(L"server64.exe");
    std::vector<std::string> hung[parallel];
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < parallel; ++lane) {
        lanes.emplace_back([&, lane] {
            for (int i = 0; i < runs_each; ++i) {
                const int moment = (lane * runs_each + i) % moments;
                scenario_folder folder(L"end_in_start");
                const auto run = bf::test::run_standin(
                    exe, folder.prelude() + longreach_load() + "wait " + std::to_string(moment) + "\nunload\n", 20000);
                if (!run.started || run.timed_out)
                    hung[lane].push_back("after " + std::to_string(moment) + " ms: " +
                                         (run.started ? "did not end in 20 s" : "did not start") + "\n" +
                                         run.output() + folder.log());
            }
        });
    }
    for (std::thread& t : lanes) t.join();
    for (int lane = 0; lane < parallel; ++lane)
        for (const std::string& failure : hung[lane]) ADD_FAILURE() << failure;
}

}  // namespace
