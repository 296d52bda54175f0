// The large vehicle octree in the running stand-in game, client and server: parts beyond 255
// cells on bodies built after the mod loaded, refusals for older bodies and beyond the limit with
// their totals, every byte back after the shutdown; many threads building bodies; a registry
// that fills up; and the settings that change what happens.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "octree/install.h"
#include "octree_session.h"
#include "session_lines.h"

namespace {

using namespace bf::octree;
using octree_test::hex;
using octree_test::octree_script;
using octree_test::peek_octree_code;
using octree_test::run_octree_session;
using namespace octree_test;
using lines = std::vector<std::string>;
using bytes = std::vector<std::uint8_t>;


// Passing position 0 to rfind tests only the start of the line, so a line that has "peek " further
// on is not taken for a peek.
bool is_peek(const std::string& line) { return line.rfind("peek ", 0) == 0; }

// The game's lines without the peeks, and the peeks in their order.
void split_peeks(const lines& game, lines& other, lines& peeks) {
    // The conditional yields a reference to one of the two lists, and each list keeps the order of
    // the game's output. The callers rely on that: they cut the peeks into runs by position alone.
    for (const std::string& line : game) (is_peek(line) ? peeks : other).push_back(line);
}

// Turns the hex pairs after the RVA into bytes. For "peek 1234 41 81" the search from index 5
// finds the space at index 9, so the pairs read are "41" and "81" and the RVA itself is skipped. A
// line with nothing after the RVA gives an empty vector.
bytes peeked(const std::string& line) {
    bytes out;
    std::size_t at = line.find(' ', 5);  // after "peek RVA"
    // The second condition asks for at least one character after the space, so a trailing space
    // ends the loop instead of handing stoul an empty string, which would throw.
    while (at != std::string::npos && at + 2 < line.size() + 1) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(at + 1, 2), nullptr, 16)));
        at = line.find(' ', at + 1);
    }
    return out;
}

// Copies the four bytes instead of casting the pointer, because an immediate inside an instruction
// need not be aligned. The caller has to make sure that at + 4 stays within the vector.
std::int32_t le32(const bytes& b, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// True for the functions whose first bytes the install replaces with a jump: placement, set-up,
// teardown and the entry of each octree operation. Other signature places must keep the game's
// bytes even while the mod is loaded.
bool is_detour_entry(std::uint32_t rva) {
    if (rva == part_placement_rva || rva == body_setup_rva || rva == body_teardown_rva) return true;
    for (const octree_operation& op : octree_operations)
        if (op.rva == rva) return true;
    return false;
}

// The 32 places in the order of peek_octree_code(): what the game has there, and what the mod's
// install makes of them for a limit and cells per octant (0: the game's own).
void expect_octree_code(const lines& peeks, std::int32_t limit, std::int32_t cells) {
    // The count has to be right before anything is indexed, since the three loops below take
    // peeks[i++] without a check of their own. A failed ASSERT returns from this helper only; the
    // calling test goes on.
    ASSERT_EQ(peeks.size(),
              std::size(bf::octree::tree_code_signatures) + std::size(insert_check_rvas) + std::size(box_checks));
    // One index runs through all three groups, so the loops must stay in the order signatures,
    // insert checks, box checks.
    std::size_t i = 0;
    for (const bf::patch::code_place& s : tree_code_signatures) {
        const bytes got = peeked(peeks[i++]);
        const bytes game(s.bytes, s.bytes + s.length);
        // E9 is the opcode of a near jump with a 32-bit displacement. Just the opcode is compared,
        // because the displacement depends on where the detour's target lies in that run.
        if (cells != 0 && is_detour_entry(s.rva)) {
            EXPECT_EQ(got[0], 0xE9) << hex(s.rva);
            EXPECT_NE(got, game) << hex(s.rva);
        } else {
            EXPECT_EQ(got, game) << hex(s.rva);
        }
    }
    std::uint8_t check[insert_check_size];
    // With cells at 0 the limit argument is ignored and the bytes for the game's own 255 are
    // expected, which is why the unmodified state can be asked for with limit 0.
    insert_check_bytes(cells != 0 ? limit : 255, check);
    for (std::uint32_t rva : insert_check_rvas) EXPECT_EQ(peeked(peeks[i++]), bytes(check, check + insert_check_size)) << hex(rva);
    for (const box_check& box : box_checks) {
        const bytes got = peeked(peeks[i++]);
        // The immediate is the last thing in the peeked instruction, so the length must be its
        // offset plus four bytes. This also keeps the le32 read below within the vector. 41 81 is
        // a REX prefix and the opcode of an operation with a 32-bit immediate.
        ASSERT_EQ(got.size(), box.immediate_offset + 4u);
        EXPECT_EQ(got[0], 0x41);
        EXPECT_EQ(got[1], 0x81);
        // The game's value decides only the sign once the mod is in: with 512 cells a negative
        // bound becomes -512 and any other 512.
        const std::int32_t want = cells == 0 ? box.game_value : (box.game_value < 0 ? -cells : cells);
        EXPECT_EQ(le32(got, box.immediate_offset), want) << hex(box.rva);
    }
}

// Rebuilds the mod's log line for one refused part, to be compared word for word. old_body picks
// the reason: true for a body that still has the game's tree, false for a cell beyond the mod's
// own limit.
std::string refused(int x, int y, int z, bool old_body) {
    char text[200];
    std::snprintf(text, sizeof text, "longreach: a part at cell %d %d %d was NOT placed - %s", x, y, z,
                  old_body ? "its vehicle body is older than the mod (game limit +-255; reload the world)"
                           : "beyond the cursor limit of this mod");
    return text;
}
// The summary that follows the single refusals; its count includes parts that got no line of their
// own.
std::string total(int count) {
    return "longreach: " + std::to_string(count) + " part(s) of a vehicle were NOT placed (see the cells above)";
}


// The parameter is the name of the executable that the session runs as, so each test here runs
// once per name in the instantiation below.
class OctreeTemplateSession : public ::testing::TestWithParam<const wchar_t*> {};

// Body 1 is built before the mod loads and must stay at 255 cells, body 2 is built with the mod
// and must reach 511, and body 3 is there for the count at shutdown. The same code bytes are
// peeked before, during and after the mod.
TEST_P(OctreeTemplateSession, NewBodiesTakePartsBeyond255AndEveryByteComesBack) {
    octree_script script;
    script.exe = GetParam();
    // The part at 200 is placed by the unmodified game and looked up again once the mod is in, so
    // it also shows that an old body keeps working. The one at 256 shows the game's own refusal.
    script.before_mods = "body new\nplace 1 200 0 0\nplace 1 256 0 0\n" + peek_octree_code();
    std::string old_refusals;
    // 24 refusals on the old body, which together with the one at cell 600 on body 2 make up the
    // total of 25.
    for (int i = 0; i < 24; ++i) old_refusals += "place 1 -256 " + std::to_string(i) + " 0\n";
    // The two parts at (300, 0, 0) and (-511, 511, -300) give bounds from (-511, 0, -300) to (300,
    // 511, 0); the range that starts at x = 0 sees only the first. Once that one is removed the
    // bounds shrink to the other part. The first wait-log has to come before the burst, or its
    // single refusal would be counted into the 25.
    script.while_loaded = "body new\n"
                          "place 2 300 0 0\nplace 2 -511 511 -300\n"
                          "find 2 300 0 0\nfind 2 -511 511 -300\nfind 2 -300 0 0\n"
                          "bounds 2\nrange 2 -511 -511 -511 511 511 511\nrange 2 0 -511 -511 511 511 511\n"
                          "unplace 2 300 0 0\nfind 2 300 0 0\nunplace 2 300 0 0\nbounds 2\n"
                          "find 1 200 0 0\nbounds 1\n" +
                          peek_octree_code() +
                          "place 1 300 0 0\n"
                          "wait-log longreach: 1 part(s) of a vehicle were NOT placed\n"
                          // 25 refused parts in the half second after a total.
                          "place 2 600 0 0\n" +
                          old_refusals +
                          "wait-log longreach: 25 part(s) of a vehicle were NOT placed\n"
                          "body new\n";
    // Body 2 took a part at 300 while the mod was loaded; after the shutdown the same cell must be
    // refused, while cell 100 on body 1 still works.
    script.after_shutdown = peek_octree_code() + "place 2 300 0 0\nplace 1 100 0 0\n";
    const octree_test::octree_output out = run_octree_session(script);
    ASSERT_TRUE(out.ran) << out.transcript;

    lines game, peeks;
    split_peeks(out.game, game, peeks);
    lines refusals_game;
    for (int i = 0; i < 24; ++i) refusals_game.push_back("place 1 -256 " + std::to_string(i) + " 0 not placed");
    const lines expected = lines{"body 1", "place 1 200 0 0 placed", "place 1 256 0 0 not placed",
                                 "body 2", "place 2 300 0 0 placed", "place 2 -511 511 -300 placed",
                                 "find 2 300 0 0 found", "find 2 -511 511 -300 found", "find 2 -300 0 0 none",
                                 "bounds 2: -511 0 -300 300 511 0", "range 2 -511 -511 -511 511 511 511: 2 parts",
                                 "range 2 0 -511 -511 511 511 511: 1 parts", "unplace 2 300 0 0 removed",
                                 "find 2 300 0 0 none", "unplace 2 300 0 0 absent",
                                 "bounds 2: -511 511 -300 -511 511 -300", "find 1 200 0 0 found",
                                 "bounds 1: 200 0 0 200 0 0", "place 1 300 0 0 not placed", "wait-log ok",
                                 "place 2 600 0 0 not placed"} +
                           refusals_game +
                           lines{"wait-log ok", "body 3", "place 2 300 0 0 not placed", "place 1 100 0 0 placed"};
    EXPECT_EQ(game, expected) << out.transcript;

    // The script peeks the same places three times, so each third is one snapshot. The division
    // drops a remainder, and the check below then fails: 97 peeks would give 32 places and 96 is
    // not 97.
    const std::size_t places = peeks.size() / 3;
    ASSERT_EQ(peeks.size(), 3 * places) << out.transcript;
    const lines before(peeks.begin(), peeks.begin() + places), during(peeks.begin() + places, peeks.end() - places),
        after(peeks.end() - places, peeks.end());
    {
        SCOPED_TRACE("before the mod");
        expect_octree_code(before, 0, 0);
    }
    {
        SCOPED_TRACE("with the mod");
        expect_octree_code(during, 511, 512);
    }
    // The first snapshot has been checked against the game's signatures above, so equality with it
    // means that the game's own bytes are back.
    EXPECT_EQ(after, before);

    lines cells;
    // Only 20 of the 25 refusals get a line of their own: the one at cell 600 and the first 19 of
    // the old body's 24. The other five, y = 19 to 23, appear in the total alone.
    for (int i = 0; i < 19; ++i) cells.push_back(refused(-256, i, 0, true));
    // The order matters, as the whole log is compared. Two bodies are still large at the shutdown,
    // 2 and 3; body 1 never had the large tree.
    const lines mod = template_start +
                      lines{enlarged_511, status_enlarged, refused(300, 0, 0, true), total(1), refused(600, 0, 0, false)} +
                      cells + lines{total(25), still_large(2), cursor_back};
    EXPECT_EQ(out.mod, mod) << out.transcript;
}

// Bodies built, filled, searched, emptied and freed on many threads at once keep every part,
// beyond 255 cells too: the churn places cells within +-511, so every one of them is placed.
TEST_P(OctreeTemplateSession, ThreadsBuildingBodiesKeepEveryPart) {
    // The three numbers multiply to the expected count, 8 * 40 * 300 = 96000. The log has no line
    // about bodies that are still large, because the churn frees what it builds.
    octree_script script;
    script.exe = GetParam();
    script.while_loaded = "churn 8 40 300\n";
    const octree_test::octree_output out = run_octree_session(script);
    ASSERT_TRUE(out.ran) << out.transcript;
    EXPECT_EQ(out.game, lines{"churn 8 40 300: placed 96000, found 96000, wrong 0"}) << out.transcript;
    EXPECT_EQ(out.mod, (template_start + lines{enlarged_511, status_enlarged, cursor_back})) << out.transcript;
}

// GoogleTest allows only letters, digits and underscores in these names, so the file name with its
// dot can't serve. The first letter decides: 'b' gives Client, anything else Server.
INSTANTIATE_TEST_SUITE_P(BothBuilds, OctreeTemplateSession, ::testing::Values(L"brinefold64.exe", L"server64.exe"),
                         [](const auto& info) { return std::string(info.param[0] == L'b' ? "Client" : "Server"); });

// Every slot of the registry taken: the next body keeps the game's tree, with one message for
// all, and a body torn down makes room for the next.
TEST(OctreeSession, AFullRegistryKeepsNewBodiesAtTheGameTreeUntilOneIsFreed) {
    // Bodies 1 to 65536 take all slots, so 65537 and 65538 stay at the game's tree and a part at
    // 300 on 65537 is refused. Freeing body 1 opens one slot, which 65539 gets. The part at -400
    // on body 65536 shows that the last slot was usable too.
    octree_script script;
    script.while_loaded = "body new 65536\nbody new\nbody new\nplace 65537 300 0 0\nbody free 1\nbody new\n"
                          "place 65539 300 0 0\nplace 65536 -400 0 0\n"
                          "wait-log longreach: 1 part(s) of a vehicle were NOT placed\n";
    const octree_test::octree_output out = run_octree_session(script);
    ASSERT_TRUE(out.ran) << out.transcript;
    EXPECT_EQ(out.game, (lines{"body 1 to 65536", "body 65537", "body 65538", "place 65537 300 0 0 not placed",
                               "body 1 freed", "body 65539", "place 65539 300 0 0 placed",
                               "place 65536 -400 0 0 placed", "wait-log ok"}))
        << out.transcript;
    // Two bodies found the registry full but the message is expected once. One body was freed and
    // one registered after it, so the count at the end is 65536 again.
    const lines mod = template_start + lines{enlarged_511, status_enlarged,
                                             "longreach: more than 65536 vehicle bodies - new ones keep the 256 tree",
                                             refused(300, 0, 0, true), total(1), still_large(65536), cursor_back};
    EXPECT_EQ(out.mod, mod) << out.transcript;
}

// The game's lines with the time of each "time" line cut off after its command.
lines without_times(lines game) {
    // "time 25000 find 1 200 0 0: ..." becomes "time 25000 find 1 200 0 0", as the measured part
    // differs from run to run. Without a colon find gives npos and the line stays whole. The
    // parameter is a copy, so the caller's output keeps its times for the transcript.
    for (std::string& line : game)
        if (line.rfind("time ", 0) == 0) line = line.substr(0, line.find(':'));
    return game;
}

// One row: the text of the settings, the commands run while the mod is loaded, and the complete
// lines expected from the game and from the mod. The name only labels a failure.
struct settings_case {
    const char* name;
    std::string settings;
    std::string while_loaded;
    lines game;
    lines mod;
};

TEST(OctreeSession, TheSettingsDecideWhetherAndHowFarTheOctreeGrows) {
    // The zoom, the streams and the face watch, then the cursor's two lines.
    const lines zoom_and_stream(template_start.begin(), template_start.begin() + 5);
    // A cell is 0.25 m, so 300 cells are 75.00 m, and both directions plus the middle cell make 2
    // * 300 + 1 = 601. The line about the edit area does not depend on the limit and is taken over
    // as it is.
    const lines cursor_300 = {
        "longreach: the editor cursor now reaches 300 cells (+-75.00 m) instead of 255 (+-63.75 m), 601 x 601 cells",
        template_start[6]};
    // With large_vehicles = 0 the expected log holds no refusal and no total, although the part at
    // 300 is not placed; the wait gives such lines time to show up. With cursor_limit = 300 the
    // tree still has 512 cells per octant, so cell 301 is turned down by the mod's limit and not
    // by the tree's size.
    const settings_case cases[] = {
        {"large_vehicles = 0", "[workbench]\r\nlarge_vehicles = 0\r\n",
         "body new\nplace 1 300 0 0\nplace 1 255 0 0\nwait 600\n",
         {"body 1", "place 1 300 0 0 not placed", "place 1 255 0 0 placed", "wait 600"},
         template_start + lines{"longreach: the vehicle octree is left as it is (large_vehicles = 0) - parts beyond "
                                "+-255 cells are refused",
                                status_not_enlarged, cursor_back}},
        {"cursor_limit = 300", "[workbench]\r\ncursor_limit = 300\r\nlarge_vehicles = 1\r\n",
         "body new\nplace 1 300 0 0\nplace 1 -300 300 -300\nplace 1 301 0 0\nfind 1 -300 300 -300\n"
         "wait-log longreach: 1 part(s) of a vehicle were NOT placed\n",
         {"body 1", "place 1 300 0 0 placed", "place 1 -300 300 -300 placed", "place 1 301 0 0 not placed",
          "find 1 -300 300 -300 found", "wait-log ok"},
         zoom_and_stream + cursor_300 +
             lines{"longreach: vehicle bodies built from now on have an octree of 512 cells per octant (the game: "
                   "256); parts up to +-300 cells. Bodies that already existed keep 256 - reload the world. "
                   "EXPERIMENTAL (REPORT 3.199).",
                   "longreach status: cursor limit 300 cells (+-75.0 m), vehicle octree enlarged (EXPERIMENTAL)",
                   refused(301, 0, 0, false), total(1), still_large(1), cursor_back}},
        // Neither the profile nor the loop find without the large octree: the game's find answers
        // alone (one that differs at the root's size gives none, and no message), and a second of
        // octree work gives no summary.
        {"large_vehicles = 0 with profile = 1 and loop_find = 1",
         "[workbench]\r\nlarge_vehicles = 0\r\nprofile = 1\r\nloop_find = 1\r\n",
         "body new\nplace 1 200 0 0\ntime 25000 find 1 200 0 0\nfind-differs 256\nfind 1 200 0 0\nfind-differs 0\n"
         "wait 1200\n",
         {"body 1", "place 1 200 0 0 placed", "time 25000 find 1 200 0 0", "find-differs 256", "find 1 200 0 0 none",
          "find-differs 0", "wait 1200"},
         template_start + lines{"longreach: the vehicle octree is left as it is (large_vehicles = 0) - parts beyond "
                                "+-255 cells are refused",
                                status_not_enlarged, cursor_back}},
        {"loop_find = 1", "[workbench]\r\nlarge_vehicles = 1\r\nloop_find = 1\r\n",
         "body new\nplace 1 300 0 0\nfind 1 300 0 0\n", {"body 1", "place 1 300 0 0 placed", "find 1 300 0 0 found"},
         template_start + lines{enlarged_511,
                                "longreach: the octree find runs as a loop (loop_find = 1; first 20000 compared)",
                                status_enlarged, still_large(1), cursor_back}},
    };
    // Each case starts a session of its own, so no body or setting carries over. A session that
    // fails to run ends the whole test through the ASSERT, and the cases after it are not tried.
    for (const settings_case& c : cases) {
        SCOPED_TRACE(c.name);
        octree_script script;
        script.settings = c.settings;
        script.while_loaded = c.while_loaded;
        const octree_test::octree_output out = run_octree_session(script);
        ASSERT_TRUE(out.ran) << out.transcript;
        EXPECT_EQ(without_times(out.game), c.game) << out.transcript;
        EXPECT_EQ(out.mod, c.mod) << out.transcript;
    }
}

}  // namespace
