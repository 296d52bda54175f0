// The face pairing watch in the stand-in game, end to end on the client and the server: vehicle
// builds that hang without the mod finish with it, and the log tells which faces were left out.
#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session.h"
#include "test_support.h"

namespace {

using bf::test::run_session;
using bf::test::session_output;
using bf::test::session_script;
using lines = std::vector<std::string>;

const std::string watch_on =
    "longreach: a face of a vehicle build that finds no partner is left out instead of hanging the spawn (REPORT 3.268)";

std::string face_line(const char* pass, int kind, const char* cell, int list) {
    return std::string("longreach: ") + pass + ": a face (kind " + std::to_string(kind) + ", cell " + cell +
           ") of a list of " + std::to_string(list) +
           " found no partner in 64 tries - that one face is left out so the vehicle can finish (REPORT 3.268)";
}
const char first_pass[] = "first pass (0x488260)";
const char second_pass[] = "second pass (0x48c440)";
const std::string empty_template = "longreach:   the template of kind 11 has 0 entries";

std::string summary(int n) {
    return "longreach: " + std::to_string(n) + " faces without a partner left out so far (REPORT 3.268)";
}

// The mod's lines about faces left out, in order.
lines watch_lines(const lines& mod) {
    lines out;
    for (const std::string& line : mod) {
        if (line.rfind("longreach: first pass", 0) == 0 || line.rfind("longreach: second pass", 0) == 0 ||
            line.rfind("longreach:   ", 0) == 0 || line.find("faces without a partner left out") != std::string::npos)
            out.push_back(line);
    }
    return out;
}

// The game's lines with the build times taken out.
lines timeless(const lines& game) {
    static const std::regex time(" finished in [0-9]+ ms");
    lines out;
    for (const std::string& line : game) out.push_back(std::regex_replace(line, time, " finished"));
    return out;
}

// The numbers of the summary lines, in the order logged.
std::vector<int> summaries(const lines& watch) {
    std::vector<int> numbers;
    for (const std::string& line : watch) {
        int n = 0;
        if (line.find("faces without a partner left out so far") != std::string::npos &&
            std::sscanf(line.c_str(), "longreach: %d faces", &n) == 1)
            numbers.push_back(n);
    }
    return numbers;
}

std::size_t count_starting(const lines& all, const std::string& head) {
    std::size_t n = 0;
    for (const std::string& line : all) n += line.rfind(head, 0) == 0;
    return n;
}

class FaceWatchSession : public ::testing::TestWithParam<const wchar_t*> {
protected:
    session_output run(const std::string& while_loaded, const std::string& before_load = "",
                       const std::string& after_shutdown = "") {
        session_script script;
        script.exe = GetParam();
        script.before_load = before_load;
        script.while_loaded = while_loaded;
        script.after_shutdown = after_shutdown;
        return run_session(script);
    }
};

// The build runs on a game thread that was there before the mod came: its watch starts from zero.
TEST_P(FaceWatchSession, AStuckFaceIsLeftOutWhileTheWatchIsOn) {
    const std::string passes = "peek 488260 9\npeek 48c440 10\n";
    const session_output out = run("build 3 1 20000 e\nbuild-second 3 1 20000 e\n" + passes,
                                   "build 2 0 20000\nbuild 3 1 300 e\n" + passes, passes + "build 3 1 300 e\n");
    ASSERT_TRUE(out.ran) << out.transcript;
    const lines game = timeless(out.game);
    const lines unmodded = {"peek 488260 48 8b c4 48 89 48 08 55 53", "peek 48c440 48 89 5c 24 18 4c 89 4c 24 20"};
    ASSERT_EQ(game.size(), 11u) << out.transcript;
    EXPECT_EQ(lines(game.begin(), game.begin() + 4),
              (lines{"build 2 0 finished", "build 3 1 hung after 300 ms", unmodded[0], unmodded[1]}));
    EXPECT_EQ(game[4], "build 3 1 finished");
    EXPECT_EQ(game[5], "build-second 3 1 finished");
    EXPECT_EQ(game[6].rfind("peek 488260 e9 ", 0), 0u) << game[6];  // jumps to the wrapper
    EXPECT_EQ(game[7].rfind("peek 48c440 e9 ", 0), 0u) << game[7];
    EXPECT_EQ(lines(game.begin() + 8, game.end()), (lines{unmodded[0], unmodded[1], "build 3 1 hung after 300 ms"}));

    EXPECT_EQ(std::count(out.mod.begin(), out.mod.end(), watch_on), 1) << out.transcript;
    EXPECT_EQ(watch_lines(out.mod), (lines{face_line(first_pass, 11, "0 -1 0", 1), empty_template,
                                           face_line(second_pass, 11, "0 -1 0", 1), empty_template}))
        << out.transcript;
}

// A lone face leaves its list empty; a face among others leaves them in their circle, headed by the
// face after it (the first pass makes the face without a partner its list's head).
TEST_P(FaceWatchSession, TheOtherFacesOfTheListStayInTheirCircle) {
    const session_output out = run("build-lists 20000 e epp ppe pep\n");
    ASSERT_TRUE(out.ran) << out.transcript;
    EXPECT_EQ(timeless(out.game), lines{"build-lists e epp ppe pep finished: - 3,4 5,6 10,8, 4 released"})
        << out.transcript;
    // The pass takes the queue's last list first.
    EXPECT_EQ(watch_lines(out.mod),
              (lines{face_line(first_pass, 11, "2 -1 0", 3), empty_template, face_line(first_pass, 11, "1 -1 0", 3),
                     empty_template, face_line(first_pass, 11, "0 -1 0", 3), empty_template,
                     face_line(first_pass, 11, "-1 -1 0", 1)}))
        << out.transcript;
}

// Only the first three faces left out in the process get the template dump, and a kind beyond the
// table none at all.
TEST_P(FaceWatchSession, TheFirstThreeFacesGetTheTemplateDump) {
    const session_output out = run("build-lists 20000 e e e x e\n");
    ASSERT_TRUE(out.ran) << out.transcript;
    EXPECT_EQ(timeless(out.game), lines{"build-lists e e e x e finished: - - - - -, 5 released"})
        << out.transcript;
    EXPECT_EQ(watch_lines(out.mod),
              (lines{face_line(first_pass, 11, "3 -1 0", 1), empty_template, face_line(first_pass, 5000, "2 -1 0", 1),
                     face_line(first_pass, 11, "1 -1 0", 1), empty_template, face_line(first_pass, 11, "0 -1 0", 1),
                     face_line(first_pass, 11, "-1 -1 0", 1)}))
        << out.transcript;
}

// Twenty lines, then one at 30, 40, ... 90, 100, 200, 300, ...
TEST_P(FaceWatchSession, ManyStuckFacesGiveTwentyLinesThenTheSummaries) {
    const session_output out = run("build 650 320 60000 e\n");
    ASSERT_TRUE(out.ran) << out.transcript;
    EXPECT_EQ(timeless(out.game), lines{"build 650 320 finished"}) << out.transcript;
    const lines watch = watch_lines(out.mod);
    EXPECT_EQ(count_starting(watch, "longreach: first pass"), 20u) << out.transcript;
    EXPECT_EQ(std::count(watch.begin(), watch.end(), empty_template), 3);
    const lines tail(watch.end() - 10, watch.end());
    EXPECT_EQ(tail, (lines{summary(30), summary(40), summary(50), summary(60), summary(70), summary(80), summary(90),
                           summary(100), summary(200), summary(300)}))
        << out.transcript;
    EXPECT_EQ(watch.size(), 20u + 3u + 10u) << out.transcript;
}

// Builds on several threads at once: each thread has its own watch, and every face left out gets
// a number of its own, so each summary comes exactly once.
TEST_P(FaceWatchSession, BuildsOnSeveralThreadsAtOnceEachFinish) {
    const session_output out = run("builds 8 275 25 60000 e\n");
    ASSERT_TRUE(out.ran) << out.transcript;
    EXPECT_EQ(out.game, lines{"builds 8 275 25: 8 finished, 0 hung"}) << out.transcript;
    const lines watch = watch_lines(out.mod);
    EXPECT_EQ(count_starting(watch, "longreach: first pass"), 20u) << out.transcript;
    EXPECT_EQ(std::count(watch.begin(), watch.end(), empty_template), 3) << out.transcript;
    // The threads log in any order.
    std::vector<int> numbers = summaries(watch);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<int>{30, 40, 50, 60, 70, 80, 90, 100, 200})) << out.transcript;
    EXPECT_EQ(watch.size(), 20u + 3u + 9u) << out.transcript;
}

// A first pass that answers other than 0 starts the count again, even when the queue did not
// change: giving way every 64th call, the face never gets its 64 calls in a row.
TEST_P(FaceWatchSession, AFirstPassThatGivesWayStartsTheCountAgain) {
    const session_output out = run("build-yielding 64 1 1 1500 e\nbuild-yielding 65 1 1 20000 e\n");
    ASSERT_TRUE(out.ran) << out.transcript;
    EXPECT_EQ(timeless(out.game),
              (lines{"build-yielding 64 1 1 hung after 1500 ms", "build-yielding 65 1 1 finished"}))
        << out.transcript;
    EXPECT_EQ(watch_lines(out.mod), (lines{face_line(first_pass, 11, "-1 -1 0", 1), empty_template}))
        << out.transcript;
}

// The dump asks the game's octree find for each entry's partner cell in both part trees.
TEST_P(FaceWatchSession, TheDumpShowsEachEntryAndWhatBothTreesHoldThere) {
    const bf::test::run_result probe = bf::test::run_standin(bf::test::bin_path(GetParam()), "peek 8e15a0 1\n");
    ASSERT_EQ(probe.lines.size(), 1u) << probe.output();
    if (probe.lines[0] == "peek 8e15a0 cc")
        GTEST_SKIP() << "the game's octree find (8e15a0) is not in this stand-in yet, and the dump calls it";

    const session_output out = run("build 5 1 20000\nbuild-lists 20000 l\n");
    ASSERT_TRUE(out.ran) << out.transcript;
    EXPECT_EQ(timeless(out.game), (lines{"build 5 1 finished", "build-lists l finished: -, 1 released"}))
        << out.transcript;
    // Lists 0 and 1 are a pair of each pass, in tree 1 and tree 2 (list number, faces); the face
    // of list 2 lies at 1 -1 0.
    lines expected = {face_line(first_pass, 8, "1 -1 0", 1),
                      "longreach:   the template of kind 8 has 3 entries",
                      "longreach:   entry 0: [0] 100, offset -1 0 0, partner kind 9, bit 0 | tree 1: none | tree 2: 1 2",
                      "longreach:   entry 1: [0] 101, offset -2 0 0, partner kind 9, bit 1 | tree 1: 0 2 | tree 2: none",
                      "longreach:   entry 2: [0] 102, offset 0 -1 0, partner kind 9, bit 2 | tree 1: none | tree 2: none",
                      face_line(first_pass, 10, "-1 -1 0", 1),
                      "longreach:   the template of kind 10 has 30 entries"};
    // Entry j of kind 10's template points j - 15 cells along x: at 15, the face's own block. The
    // dump stops after 24 entries.
    for (int j = 0; j < 24; ++j) {
        expected.push_back("longreach:   entry " + std::to_string(j) + ": [0] " + std::to_string(j) + ", offset " +
                           std::to_string(j - 15) + " 0 0, partner kind 9, bit " + std::to_string(j % 8) +
                           " | tree 1: " + (j == 15 ? "0 1" : "none") + " | tree 2: none");
    }
    EXPECT_EQ(watch_lines(out.mod), expected) << out.transcript;
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, FaceWatchSession, ::testing::Values(L"brinefold64.exe", L"server64.exe"),
                         [](const auto& info) { return std::string(info.param[0] == L'b' ? "Client" : "Server"); });

}  // namespace
