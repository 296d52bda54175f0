// The loop find in the running stand-in game: finds from the game's three call sites on a large
// tree and a game tree are compared until 20,000 were equal, with one message, and from then on
// the loop answers alone; a find of the game's that differs switches the loop off for good with
// the find's size in the message; and bodies churned on eight threads during the comparison get
// every part back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "octree_session.h"
#include "session_lines.h"

namespace {

using namespace octree_test;

const std::string loop_settings = "[workbench]\r\nlarge_vehicles = 1\r\nloop_find = 1\r\n";
const std::string loop_on = "longreach: the octree find runs as a loop (loop_find = 1; first 20000 compared)";
const std::string loop_alone = "longreach: 20000 octree finds as a loop equal the game's - the loop alone from now on";
std::string differed(int size) {
    return "longreach: the octree find as a loop differed from the game's (size " + std::to_string(size) +
           ") - the game's from now on";
}

lines without_times(lines game) {
    for (std::string& line : game)
        if (line.rfind("time ", 0) == 0) line = line.substr(0, line.find(':')) + line.substr(line.find(" ns per run") + 11);
    return game;
}

class LoopFindSession : public ::testing::TestWithParam<const wchar_t*> {};

// Body 1 is older than the mod (a game tree, finds of size 256), body 2 a large tree (512). The
// 20,000th find gives the message; after it the game's find is not asked, so one made to answer
// none at the root's size changes nothing.
TEST_P(LoopFindSession, TwentyThousandEqualFindsThenTheLoopAloneWithTheGamesAnswers) {
    octree_script script;
    script.exe = GetParam();
    script.settings = loop_settings;
    script.before_mods = "body new\nplace 1 100 -20 3\n";
    script.while_loaded = "body new\nplace 2 300 0 0\nplace 2 -511 511 -300\n"
                          "time 10000 find 2 300 0 0\n"          // 10000
                          "time 5000 find 1 100 -20 3\n"         // 15000
                          "time 2498 find-many 2 -511 511 -300 5 5 5\n"  // 19996
                          "replace 2 300 0 0\nfind 1 -100 0 0\n"  // 19998
                          "find 2 -511 511 -300\nfind 2 1 1 1\n"  // the 20000th
                          "wait-log longreach: 20000 octree finds\n"
                          "find-differs 512\nfind 2 300 0 0\nfind 2 -511 511 -300\nfind 2 -300 0 0\n"
                          "find-differs 256\nfind 1 100 -20 3\nfind-many 2 -511 511 -300 300 0 0\nreplace 1 100 -20 3\n"
                          "find-differs 0\n";
    const octree_output out = run_octree_session(script);
    ASSERT_TRUE(out.ran) << out.transcript;
    EXPECT_EQ(without_times(out.game),
              (lines{"body 1", "place 1 100 -20 3 placed", "body 2", "place 2 300 0 0 placed",
                     "place 2 -511 511 -300 placed", "time 10000 find 2 300 0 0 (find 2 300 0 0 found)",
                     "time 5000 find 1 100 -20 3 (find 1 100 -20 3 found)",
                     "time 2498 find-many 2 -511 511 -300 5 5 5 (find-many 2: 1 of 2 found)",
                     "replace 2 300 0 0 replaced", "find 1 -100 0 0 none", "find 2 -511 511 -300 found",
                     "find 2 1 1 1 none", "wait-log ok", "find-differs 512", "find 2 300 0 0 found",
                     "find 2 -511 511 -300 found", "find 2 -300 0 0 none", "find-differs 256", "find 1 100 -20 3 found",
                     "find-many 2: 2 of 2 found", "replace 1 100 -20 3 replaced", "find-differs 0"}))
        << out.transcript;
    EXPECT_EQ(out.mod, (template_start + lines{enlarged_511, loop_on, status_enlarged, loop_alone, still_large(1),
                                               cursor_back}))
        << out.transcript;
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, LoopFindSession, ::testing::Values(L"brinefold64.exe", L"server64.exe"),
                         [](const auto& info) { return std::string(info.param[0] == L'b' ? "Client" : "Server"); });

// A difference on the fifth find: the game's answer (none) stands, the message gives the size of
// the large tree's root call, and every later find is the game's alone: it is found again once the
// game's find agrees, a difference at the game tree's size gives none without a second message,
// and no 20,000 message follows however many finds come.
TEST(LoopFindClientSession, AFindThatDiffersSwitchesTheLoopOffForGood) {
    octree_script script;
    script.settings = loop_settings;
    script.before_mods = "body new\nplace 1 7 7 7\n";
    script.while_loaded = "body new\nplace 2 -400 0 400\n"
                          "find 2 -400 0 400\nfind 1 7 7 7\nfind 2 0 0 0\nfind 1 8 8 8\n"
                          "find-differs 128\nfind 2 -400 0 400\n"
                          "find-differs 0\nfind 2 -400 0 400\n"
                          "find-differs 256\nfind 1 7 7 7\nfind-differs 0\n"
                          "time 25000 find 2 -400 0 400\nfind 1 7 7 7\n";
    const octree_output out = run_octree_session(script);
    ASSERT_TRUE(out.ran) << out.transcript;
    EXPECT_EQ(without_times(out.game),
              (lines{"body 1", "place 1 7 7 7 placed", "body 2", "place 2 -400 0 400 placed", "find 2 -400 0 400 found",
                     "find 1 7 7 7 found", "find 2 0 0 0 none", "find 1 8 8 8 none", "find-differs 128",
                     "find 2 -400 0 400 none", "find-differs 0", "find 2 -400 0 400 found", "find-differs 256",
                     "find 1 7 7 7 none", "find-differs 0", "time 25000 find 2 -400 0 400 (find 2 -400 0 400 found)",
                     "find 1 7 7 7 found"}))
        << out.transcript;
    EXPECT_EQ(out.mod, (template_start + lines{enlarged_511, loop_on, status_enlarged, differed(512), still_large(1),
                                               cursor_back}))
        << out.transcript;
}

// Eight threads build bodies, place, find and take out parts while the finds are still compared:
// every answer is the one the thread expects, and the message comes once.
TEST(LoopFindClientSession, EightThreadsChurningDuringTheComparisonGetEveryPartBack) {
    octree_script script;
    script.settings = loop_settings;
    script.while_loaded = "churn 8 10 400\n";
    const octree_output out = run_octree_session(script);
    ASSERT_TRUE(out.ran) << out.transcript;
    EXPECT_EQ(out.game, lines{"churn 8 10 400: placed 32000, found 32000, wrong 0"}) << out.transcript;
    EXPECT_EQ(out.mod, (template_start + lines{enlarged_511, loop_on, status_enlarged, loop_alone, cursor_back}))
        << out.transcript;
}

}  // namespace
