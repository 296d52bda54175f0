// The mod in the stand-in game, end to end: the editor's cursor, byte streams and zoom before the
// mod, with it and after its shutdown, for the settings that matter, and for a game whose code
// differs at one byte.
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mod/cursor_limit/cursor_limit.h"
#include "mod/editor_zoom/editor_zoom.h"
#include "mod/settings.h"
#include "mod/stream_size/stream_size.h"
#include "session.h"

namespace {

using bf::test::join;
using bf::test::run_session;
using bf::test::session_output;
using bf::test::session_script;
using lines = std::vector<std::string>;

// Declared apart from its definition because GCC takes the attribute only on a declaration; with
// it the compiler checks the arguments against the pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    // vsnprintf cuts the text at 511 characters, so an expected line longer than that would no
    // longer match the log.
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// Joins expected lines in log order. The left side is taken by value, so shared constants such as
// watch_on stay as they are when they are joined into many expectations.
lines operator+(lines a, const lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What the mod logs for each feature, as the settings make it.
lines zoom_raised(int metres) {
    return {format("longreach: the editor camera zooms out to %d m (the game: 50 m).", metres),
            "longreach status: editor zoom raised"};
}
lines stream_raised(int mib) {
    // The size appears only in the first line; the status line is the same for each raised size.
    return {format("longreach: the game's byte streams hold %d MiB instead of 15 (14 places) - big vehicles keep "
                   "their last placed blocks (REPORT 3.224)",
                   mib),
            "longreach status: vehicle stream raised"};
}
// metres and rounded are the same reach with two decimals and with one, as the first line and the
// status line print it. A cell is 0.25 m, so 511 cells are 127.75 m, rounded 127.8, and the area
// is 2 * 511 + 1 = 1023 cells wide. Both come as text so that the test does no rounding of its
// own.
lines cursor_raised(int cells, const char* metres, const char* rounded, bool octree_asked = true) {
    lines out = {format("longreach: the editor cursor now reaches %d cells (+-%s m) instead of 255 (+-63.75 m), %d x "
                        "%d cells",
                        cells, metres, 2 * cells + 1, 2 * cells + 1),
                 "longreach: the edit area of the tile still has to be that big - the game refuses to load a vehicle "
                 "that does not fit into it (mods\\rvx\\build.js --scale)"};
    // octree_asked has to match large_vehicles in the session's settings: true for 1, false where
    // the key is missing, is not under [workbench] or holds a word such as yes. The first two
    // lines are the same either way.
    if (octree_asked) {
        out.push_back(format("longreach: vehicle bodies built from now on have an octree of 512 cells per octant (the "
                             "game: 256); parts up to +-%d cells. Bodies that already existed keep 256 - reload the "
                             "world. EXPERIMENTAL (REPORT 3.199).",
                             cells));
        out.push_back(format("longreach status: cursor limit %d cells (+-%s m), vehicle octree enlarged (EXPERIMENTAL)",
                             cells, rounded));
        return out;
    }
    out.push_back("longreach: the vehicle octree is left as it is (large_vehicles = 0) - parts beyond +-255 cells "
                  "are refused");
    out.push_back(format("longreach status: cursor limit %d cells (+-%s m), vehicle octree NOT enlarged (parts beyond "
                         "+-255 cells are refused)",
                         cells, rounded));
    return out;
}
// The face pairing watch comes between the streams and the cursor limit, whatever the settings.
const lines watch_on = {"longreach: a face of a vehicle build that finds no partner is left out instead of hanging "
                        "the spawn (REPORT 3.268)"};
// Expected as the last line of each session that raised the cursor limit. Sessions that end in
// cursor_off do not have it, as there was no limit to put back.
const lines cursor_back = {"longreach: the cursor limit is back to 255 cells"};
// Expected for cursor_limit values of 255 and below, negative ones included, and for text that
// reads as no number.
const lines cursor_off = {"longreach: off ([workbench] cursor_limit in settings.ini) - the game keeps its 255 cell limit",
                          "longreach status: off"};

// Picks the memory dumps out of the game's output and keeps their order, which the split into
// before and after relies on.
std::vector<std::string> peeks(const std::vector<std::string>& game) {
    std::vector<std::string> only;
    for (const std::string& line : game)
        if (line.compare(0, 5, "peek ") == 0) only.push_back(line);
    return only;
}

class TemplateSession : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(TemplateSession, RaisesTheThreeLimitsAndGivesEveryByteBackAtTheShutdown) {
    // No settings are given, so the mod writes its template and runs with the template's values.
    session_script script;
    script.exe = GetParam();
    // Tries the cursor at the game's limit of 255 with both signs, then one cell beyond it on each
    // axis, so a wrong check on a single axis shows. The zoom requests lie far outside the range
    // at both ends, so the answers are the clamps' own limits.
    const std::string game_alone = "cursor 255 -255 255\ncursor 256 0 0\ncursor 0 -256 0\ncursor 0 0 256\n"
                                   "spawn 40\nzoom 1000\nzoom 0.5\n";
    // The dumps come after the play here and before it in after_shutdown; the expected output
    // below has the same mirrored order.
    script.before_load = game_alone + bf::test::peek_editor_code();
    // The same tries at the raised limits: 511 and 512 cells, and spawns of 64 and 65 MiB on both
    // sides of the stream size. The two dumps at the end show patched operands, and their number
    // matters for the split of the dumps below.
    script.while_loaded = "cursor 511 -511 511\ncursor 512 0 0\ncursor 0 -512 0\ncursor 0 0 512\n"
                          "spawn 40\nspawn 64\nspawn 65\nzoom 1000\nzoom 0.5\npeek 7f311a 11\npeek 1f6bfd 5\n";
    script.after_shutdown = bf::test::peek_editor_code() + game_alone;
    const session_output out = run_session(script);
    ASSERT_TRUE(out.ran) << out.transcript;

    // The block counts follow from 16384 blocks per MiB: a spawn of 40 MiB has 40 * 16384 = 655360
    // blocks, and the game's 15 MiB streams keep 15 * 16384 = 245760 of them.
    const lines alone = {"cursor 255 -255 255 accepted", "cursor 256 0 0 refused", "cursor 0 -256 0 refused",
                         "cursor 0 0 256 refused", "spawn 40 MiB: kept 245760 of 655360 blocks",
                         "zoom 1000: camera at 50 m", "zoom 0.5: camera at 1 m"};
    // All dumps of the session: n from before the load, the 2 made while the mod was loaded, and n
    // from after the shutdown.
    const lines game_bytes = peeks(out.game);
    // The total is 2n + 2, so an odd number means that a dump is missing and the split would mix
    // up the phases.
    ASSERT_EQ(game_bytes.size() % 2, 0u) << out.transcript;
    // Half of 2n + 2 is n + 1, so one less gives the n dumps before the load; the next line takes
    // the last n in the same way. The 2 dumps in the middle belong to neither and are spelled out
    // in modded.
    const lines before(game_bytes.begin(), game_bytes.begin() + game_bytes.size() / 2 - 1);
    const lines after(game_bytes.end() - game_bytes.size() / 2 + 1, game_bytes.end());
    // The operands in the dumps are little-endian: ff 01 00 00 is 511, the new limit, fe 03 00 00
    // is 1022, twice that, and 00 00 00 04 is 0x4000000, which is 64 MiB. Of the 65 MiB spawn's
    // 1064960 blocks the streams keep 64 * 16384 = 1048576.
    const lines modded = {"cursor 511 -511 511 accepted", "cursor 512 0 0 refused", "cursor 0 -512 0 refused",
                          "cursor 0 0 512 refused", "spawn 40 MiB: kept 655360 of 655360 blocks",
                          "spawn 64 MiB: kept 1048576 of 1048576 blocks", "spawn 65 MiB: kept 1048576 of 1064960 blocks",
                          "zoom 1000: camera at 500 m", "zoom 0.5: camera at 1 m",
                          "peek 7f311a 8d 86 ff 01 00 00 3d fe 03 00 00", "peek 1f6bfd bf 00 00 00 04"};
    // before and after are cut from this same output, so this line proves the order and the fixed
    // lines, not that the bytes are the game's again; the comparison of the two below does that.
    EXPECT_EQ(out.game, alone + before + modded + after + alone) << out.transcript;
    EXPECT_EQ(before, after);

    // The whole log in order: zoom, streams, face watch and cursor as they start, then the
    // cursor's line from the shutdown.
    EXPECT_EQ(out.mod, zoom_raised(500) + stream_raised(64) + watch_on + cursor_raised(511, "127.75", "127.8") + cursor_back)
        << out.transcript;
    // The file that the mod wrote has to equal the template, still unchanged after the session.
    EXPECT_EQ(out.settings_after, std::string(bf::mod::settings_template));
}

// Test names may hold only letters, digits and underscores, so the file name with its dot cannot
// be used. The first letter tells the two apart: b gives Client, anything else Server.
INSTANTIATE_TEST_SUITE_P(BothBuilds, TemplateSession, ::testing::Values(L"brinefold64.exe", L"server64.exe"),
                         [](const auto& info) { return std::string(info.param[0] == L'b' ? "Client" : "Server"); });

// One session: the settings file it starts with, the commands played while the mod is loaded, and
// the complete output expected from the game and from the mod.
struct settings_case {
    const char* name;
    std::optional<std::string> settings;  // none: no file can be made
    std::string while_loaded;
    lines game;
    lines mod;
};

// Sets large_vehicles to 1, so a case built with this expects the enlarged octree in
// cursor_raised. Cases that write their own text without that value pass false there.
std::string workbench(const std::string& keys) { return "[workbench]\r\nlarge_vehicles = 1\r\n" + keys; }

TEST(SettingsSession, EachValueRuleShowsInTheGameAndInTheLog) {
    // The log up to the cursor's lines when zoom_max and stream_mib are not in the file: 500 m and
    // 64 MiB apply. A missing cursor_limit gives 511.
    const lines all_default = zoom_raised(500) + stream_raised(64) + watch_on;
    // The cases sit on both sides of each limit: the cursor is off up to 255, raised from 256 and
    // cut at 511; the zoom is left alone up to 50, raised from 51 and cut at 5000; the streams
    // stay at 15, grow from 16 and are cut at 512. Numbers too big for 32 bits wrap before the
    // cut: 99999999999 less 23 * 2^32 is 1215752191, which is then cut to 512. 0x100 is read as
    // 256, and a number followed by words keeps its number.
    const settings_case cases[] = {
        {"cursor off at 0", workbench("cursor_limit = 0\r\n"), "cursor 256 0 0\nspawn 40\nzoom 1000\n",
         {"cursor 256 0 0 refused", "spawn 40 MiB: kept 655360 of 655360 blocks", "zoom 1000: camera at 500 m"},
         all_default + cursor_off},
        {"cursor off at 255", workbench("cursor_limit = 255\r\n"), "cursor 255 0 0\ncursor 256 0 0\n",
         {"cursor 255 0 0 accepted", "cursor 256 0 0 refused"}, all_default + cursor_off},
        {"cursor off when negative", workbench("cursor_limit = -600\r\n"), "cursor 256 0 0\n",
         {"cursor 256 0 0 refused"}, all_default + cursor_off},
        {"cursor at its smallest raise", workbench("cursor_limit = 256\r\n"), "cursor 0 -256 0\ncursor 0 -257 0\n",
         {"cursor 0 -256 0 accepted", "cursor 0 -257 0 refused"},
         all_default + cursor_raised(256, "64.00", "64.0") + cursor_back},
        {"cursor cut to 511", workbench("cursor_limit = 100000\r\n"), "cursor 511 0 0\ncursor 512 0 0\n",
         {"cursor 511 0 0 accepted", "cursor 512 0 0 refused"},
         all_default +
             lines{"longreach: cursor_limit = 100000 is cut to 511 (+-127.75 m) - beyond it a second part tree of the "
                   "game ends and spawning such a vehicle hangs (REPORT 3.206)"} +
             cursor_raised(511, "127.75", "127.8") + cursor_back},
        {"zoom left at 50", workbench("zoom_max = 50\r\n"), "zoom 1000\n", {"zoom 1000: camera at 50 m"},
         lines{"longreach: the editor zoom is left at 50 m (zoom_max = 50)"} + stream_raised(64) + watch_on +
             cursor_raised(511, "127.75", "127.8") + cursor_back},
        {"zoom at 51", workbench("zoom_max = 51\r\n"), "zoom 1000\n", {"zoom 1000: camera at 51 m"},
         zoom_raised(51) + stream_raised(64) + watch_on + cursor_raised(511, "127.75", "127.8") + cursor_back},
        {"zoom cut to 5000", workbench("zoom_max = 100000\r\n"), "zoom 100000\n",
         {"zoom 100000: camera at 5000 m"},
         lines{"longreach: zoom_max = 100000 is cut to 5000 m, the most the mod allows"} + zoom_raised(5000) +
             stream_raised(64) + watch_on + cursor_raised(511, "127.75", "127.8") + cursor_back},
        {"streams left at 15", workbench("stream_mib = 15\r\n"), "spawn 40\n",
         {"spawn 40 MiB: kept 245760 of 655360 blocks"},
         zoom_raised(500) + lines{"longreach: the byte streams stay at the game's 15 MiB (stream_mib = 15)"} +
             watch_on + cursor_raised(511, "127.75", "127.8") + cursor_back},
        {"streams at 16", workbench("stream_mib = 16\r\n"), "spawn 40\n",
         {"spawn 40 MiB: kept 262144 of 655360 blocks"},
         zoom_raised(500) + stream_raised(16) + watch_on + cursor_raised(511, "127.75", "127.8") + cursor_back},
        {"streams cut to 512", workbench("stream_mib = 4096\r\n"), "spawn 600\n",
         {"spawn 600 MiB: kept 8388608 of 9830400 blocks"},
         zoom_raised(500) + lines{"longreach: stream_mib = 4096 is cut to 512 MiB, the most the mod allows"} +
             stream_raised(512) + watch_on + cursor_raised(511, "127.75", "127.8") + cursor_back},
        {"an empty file", "", "cursor 511 0 0\nspawn 40\nzoom 1000\n",
         {"cursor 511 0 0 accepted", "spawn 40 MiB: kept 655360 of 655360 blocks", "zoom 1000: camera at 500 m"},
         all_default + cursor_raised(511, "127.75", "127.8", false) + cursor_back},
        {"nothing to set up, nothing to undo",
         workbench("cursor_limit = 255\r\nzoom_max = 0\r\nstream_mib = 15\r\n"), "zoom 1000\nspawn 40\n",
         {"zoom 1000: camera at 50 m", "spawn 40 MiB: kept 245760 of 655360 blocks"},
         lines{"longreach: the editor zoom is left at 50 m (zoom_max = 0)",
               "longreach: the byte streams stay at the game's 15 MiB (stream_mib = 15)"} +
             watch_on + cursor_off},
        {"no settings folder can be made", std::nullopt, "cursor 511 0 0\nspawn 40\nzoom 1000\n",
         {"cursor 511 0 0 accepted", "spawn 40 MiB: kept 655360 of 655360 blocks", "zoom 1000: camera at 500 m"},
         all_default + cursor_raised(511, "127.75", "127.8", false) + cursor_back},
        // What the profile reader makes of text that is not a plain number decides; nothing breaks.
        {"garbage that reads as nothing or too much",
         "[workbench]\r\ncursor_limit = abc\r\nzoom_max = -70\r\nstream_mib = 99999999999\r\n",
         "cursor 256 0 0\nzoom 1000\nspawn 600\n",
         {"cursor 256 0 0 refused", "zoom 1000: camera at 50 m", "spawn 600 MiB: kept 8388608 of 9830400 blocks"},
         lines{"longreach: the editor zoom is left at 50 m (zoom_max = -70)",
               "longreach: stream_mib = 1215752191 is cut to 512 MiB, the most the mod allows"} +
             stream_raised(512) + watch_on + cursor_off},
        {"signs, blanks, hexadecimal, trailing words and no value",
         "[workbench]\r\ncursor_limit =   +300 cells\r\nzoom_max = 0x100\r\nstream_mib =\r\nlarge_vehicles = yes\r\n",
         "cursor 300 -300 0\ncursor 301 0 0\nzoom 1000\nspawn 40\n",
         {"cursor 300 -300 0 accepted", "cursor 301 0 0 refused", "zoom 1000: camera at 256 m",
          "spawn 40 MiB: kept 655360 of 655360 blocks"},
         zoom_raised(256) + stream_raised(64) + watch_on + cursor_raised(300, "75.00", "75.0", false) + cursor_back},
    };
    for (const settings_case& c : cases) {
        SCOPED_TRACE(c.name);
        session_script script;
        script.settings = c.settings;
        // Having no settings text alone means a fresh start, in which the mod writes its template.
        // Blocking the file as well makes this the case where that cannot be done, and the mod has
        // to run on its defaults.
        script.settings_blocked = !c.settings;
        script.while_loaded = c.while_loaded;
        // Each case gets a session of its own, so no patch or file carries over from the one
        // before.
        const session_output out = run_session(script);
        // A session that did not run ends the whole test here; a wrong output below is only
        // recorded, and the next cases still run.
        ASSERT_TRUE(out.ran) << out.transcript;
        EXPECT_EQ(out.game, c.game) << out.transcript;
        // Compared as a whole, so a line too many or in the wrong place fails as well as a wrong
        // text.
        EXPECT_EQ(out.mod, c.mod) << out.transcript;
        EXPECT_EQ(out.settings_after, c.settings.value_or(""));  // a user's file is never changed
    }
}

// The settings file's lines come before every feature's, and explain the values that the features
// then report: a number the player never wrote, a zoom of 5 m, a key outside [workbench].
TEST(SettingsSession, TheSettingsLinesComeFirstAndExplainWhatTheFeaturesGet) {
    session_script script;
    script.settings = "large_vehicles = 1\r\n[workbench]\r\ncursor_limit = 99999999999999999999\r\nzoom_max = 5e2\r\n"
                      "stream_mb = 128\r\n";
    script.while_loaded = "cursor 511 0 0\nzoom 1000\n";
    const session_output out = run_session(script);
    ASSERT_TRUE(out.ran) << out.transcript;
    // The values that were read decide, not the ones that were meant: the cursor is cut to 511,
    // and a zoom of 5 is below the game's 50 m and changes nothing.
    EXPECT_EQ(out.game, (lines{"cursor 511 0 0 accepted", "zoom 1000: camera at 50 m"})) << out.transcript;
    const std::string notes = "longreach settings: ";
    // The checks below use the first line and the range after it, so an empty list has to stop the
    // test here.
    ASSERT_FALSE(out.settings.empty()) << out.transcript;
    // rfind from position 0 finds the text only at the start of the line. The folder in the middle
    // of the path depends on the machine, so just the start and the end of the path are checked.
    EXPECT_EQ(out.settings[0].rfind(notes + "read from ", 0), 0u) << out.settings[0];
    EXPECT_NE(out.settings[0].find("\\local\\Quillon\\mods\\longreach\\settings.ini"), std::string::npos)
        << out.settings[0];
    // The notes follow the order of the file. [workbench] itself gives none.
    EXPECT_EQ(lines(out.settings.begin() + 1, out.settings.end()),
              (lines{notes + "line 1: large_vehicles stands before any section - only the keys under [workbench] are read",
                     notes + "line 3: cursor_limit = 99999999999999999999 does not fit in 32 bits - read as 1661992959",
                     notes + "line 4: zoom_max = 5e2 is not a plain decimal number - read as 5",
                     notes + "line 5: stream_mb is not a key of longreach - not read (did you mean stream_mib?)"}))
        << out.transcript;
    // Each feature acts on what the notes explained: large_vehicles was not read, so the octree
    // stays as it is, and the misspelt stream_mb leaves the streams at the default of 64 MiB.
    EXPECT_EQ(out.mod, lines{"longreach: the editor zoom is left at 50 m (zoom_max = 5)"} + stream_raised(64) + watch_on +
                           lines{"longreach: cursor_limit = 1661992959 is cut to 511 (+-127.75 m) - beyond it a second "
                                 "part tree of the game ends and spawning such a vehicle hangs (REPORT 3.206)"} +
                           cursor_raised(511, "127.75", "127.8", false) + cursor_back)
        << out.transcript;
    // Before the first line of a feature.
    ASSERT_GE(out.messages.size(), out.settings.size()) << out.transcript;
    // messages holds the lines of both kinds in the order they were logged, so its start has to be
    // exactly the settings lines. The size check above keeps this range inside the list.
    EXPECT_EQ(lines(out.messages.begin(), out.messages.begin() + out.settings.size()), out.settings) << out.transcript;

    // The template that the mod writes is named as written, and gives no other line.
    const session_output fresh = run_session(session_script{});
    ASSERT_TRUE(fresh.ran) << fresh.transcript;
    // Exactly one line also shows that the template gives no cause for a note, such as an unknown
    // key or a number that is not plain.
    ASSERT_EQ(fresh.settings.size(), 1u) << fresh.transcript;
    EXPECT_NE(fresh.settings[0].find("\\Quillon\\mods\\longreach\\settings.ini was missing - the mod wrote its template "
                                     "there and reads it"),
              std::string::npos)
        << fresh.settings[0];
}

}  // namespace
