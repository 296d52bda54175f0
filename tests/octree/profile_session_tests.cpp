// The timing profile in the running stand-in client: a spawn gives one summary once it has gone
// quiet, with a line for each operation that was called and none for the others, and the finds
// from the game's three call sites sampled one in 256; a long load gives a summary every ten
// seconds, and between them every call is counted once.
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "octree_session.h"
#include "scenario.h"
#include "session_lines.h"

namespace {

using namespace octree_test;
using bf::test::starts_with;

const std::string profile_settings = "[workbench]\r\nlarge_vehicles = 1\r\nprofile = 1\r\n";
const std::string timing_on =
    "longreach: timing on ([workbench] profile = 1) - a summary follows each load or spawn (REPORT 3.204)";

// An operation's line with its calls; the times vary, their field widths do not.
std::regex operation_line(const char* name, unsigned long long large, unsigned long long game) {
    char calls[2][16];
    std::snprintf(calls[0], sizeof calls[0], "%9llu", large);
    std::snprintf(calls[1], sizeof calls[1], "%9llu", game);
    const std::string time = " calls [ 0-9]{6}[0-9]\\.[0-9] ms \\([0-9]+\\.[0-9]{2} us each\\)";
    char padded[8];
    std::snprintf(padded, sizeof padded, "%-6s", name);
    return std::regex(std::string("longreach profile:   ") + padded + " large trees " + calls[0] + time +
                      " \\| game trees " + calls[1] + time);
}

// The stand-in's functions that call the find, by client RVA and length.
struct call_site {
    const char* name;
    std::uint32_t rva, length;
};
const call_site part_find = {"part_find", 0x8d3a80, 0xa0};
const call_site parts_find = {"parts_find", 0x8d3b40, 0xe0};
const call_site part_replace = {"part_replace", 0x8d3e60, 0x100};

void expect_site_line(const std::string& line, const call_site& site, unsigned calls) {
    SCOPED_TRACE(site.name);
    unsigned rva = 0, count = 0;
    char rest[64] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "longreach profile:     find from %x  ~%u calls  %63[^\n]", &rva, &count, rest),
              3)
        << line;
    EXPECT_GE(rva, site.rva) << line;
    EXPECT_LT(rva, site.rva + site.length) << line;
    EXPECT_EQ(count, calls) << line;
    EXPECT_STREQ(rest, "size 256  corner.x 0  other tree") << line;
}

// Body 1 is older than the mod: its finds keep the game's geometry and are sampled, 512 from the
// single find, 256 from the batch find, 768 from the replace (each also takes the part out and
// places it again). Body 2 is a large tree; body 3 is built and freed (its tree is cleared
// octant by octant). The session first gives the report thread time to take its first activity
// sum, and the work runs right after the summary of body 2's set-up, so that it falls into one
// half second.
TEST(ProfileSession, ASpawnGivesOneSummaryOnceItHasGoneQuiet) {
    octree_script script;
    script.settings = profile_settings;
    script.before_mods = "body new\nplace 1 10 20 30\n";
    script.while_loaded = "wait 600\nbody new\nwait-log vehicle bodies made 1, removed 0\n"
                          "place 2 300 0 0\nplace 2 -300 0 0\nfind 2 300 0 0\n"
                          "time 512 find 1 10 20 30\ntime 256 find-many 1 10 20 30\ntime 768 replace 1 10 20 30\n"
                          "body new\nbody free 3\n"
                          "wait-log vehicle bodies made 1, removed 1\n";
    const octree_output out = run_octree_session(script);
    ASSERT_TRUE(out.ran) << out.transcript;
    const lines head = template_start + lines{enlarged_511, timing_on, status_enlarged,
                                              "longreach profile: busy phase of about 0.5 s; vehicle bodies made 1, "
                                              "removed 0",
                                              "longreach profile: busy phase of about 0.5 s; vehicle bodies made 1, "
                                              "removed 1"};
    const lines tail = {still_large(1), cursor_back};
    ASSERT_EQ(out.mod.size(), head.size() + 4 + 3 + tail.size()) << out.transcript;
    EXPECT_EQ(lines(out.mod.begin(), out.mod.begin() + static_cast<std::ptrdiff_t>(head.size())), head)
        << out.transcript;
    EXPECT_EQ(lines(out.mod.end() - static_cast<std::ptrdiff_t>(tail.size()), out.mod.end()), tail) << out.transcript;
    const std::size_t at = head.size();
    EXPECT_TRUE(std::regex_match(out.mod[at], operation_line("find", 1, 1536))) << out.mod[at];
    EXPECT_TRUE(std::regex_match(out.mod[at + 1], operation_line("insert", 2, 768))) << out.mod[at + 1];
    EXPECT_TRUE(std::regex_match(out.mod[at + 2], operation_line("remove", 0, 768))) << out.mod[at + 2];
    EXPECT_TRUE(std::regex_match(out.mod[at + 3], operation_line("clear", 8, 0))) << out.mod[at + 3];
    expect_site_line(out.mod[at + 4], part_replace, 768);
    expect_site_line(out.mod[at + 5], part_find, 512);
    expect_site_line(out.mod[at + 6], parts_find, 256);
}

// Twelve seconds of finds: a summary after ten, one more once they stop; the two count every find
// of the load.
TEST(ProfileSession, ALongLoadGivesASummaryEveryTenSeconds) {
    octree_script script;
    script.settings = profile_settings;
    script.while_loaded = "wait 600\nbody new\nwait-log vehicle bodies made 1, removed 0\nrepeat 12000 find 1 300 0 0\nwait 1500\n";
    const octree_output out = run_octree_session(script);
    ASSERT_TRUE(out.ran) << out.transcript;
    ASSERT_EQ(out.game.size(), 5u) << out.transcript;
    unsigned long long runs = 0;
    ASSERT_EQ(std::sscanf(out.game[3].c_str(), "repeat 12000 find 1 300 0 0: %llu runs (find 1 300 0 0 none)", &runs), 1)
        << out.game[3];

    lines phases;
    unsigned long long counted = 0;
    for (std::size_t i = 0; i < out.mod.size(); ++i) {
        if (!starts_with(out.mod[i], "longreach profile: busy phase") || out.mod[i].find("made 1,") != std::string::npos)
            continue;
        phases.push_back(out.mod[i]);
        unsigned long long large = 0, game = 0;
        ASSERT_LT(i + 1, out.mod.size());
        ASSERT_EQ(std::sscanf(out.mod[i + 1].c_str(), "longreach profile:   find   large trees %llu calls %*f ms (%*f us "
                                                       "each) | game trees %llu calls",
                              &large, &game),
                  2)
            << out.mod[i + 1];
        EXPECT_EQ(game, 0u);
        counted += large;
    }
    ASSERT_EQ(phases.size(), 2u) << out.transcript;
    EXPECT_EQ(phases[0], "longreach profile: busy phase of about 10.0 s; vehicle bodies made 0, removed 0");
    EXPECT_NE(phases[1], phases[0]);
    EXPECT_EQ(counted, runs);
}

}  // namespace
