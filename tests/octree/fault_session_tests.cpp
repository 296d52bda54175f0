// A game whose octree code differs at one byte of any of the 32 places the install checks is left
// wholly untouched, with the message that names the place; and a detour that cannot be placed
// takes out the ones placed before it and leaves the insert and box checks alone.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "octree/install.h"
#include "octree_session.h"
#include "session_lines.h"
#include "test_support.h"

namespace {

using namespace bf::octree;
using octree_test::hex;
using octree_test::octree_script;
using octree_test::peek_octree_code;
using octree_test::run_octree_session;
using octree_test::template_start;
using octree_test::operator+;
using lines = std::vector<std::string>;

// The last two mod lines of a run whose octree install was refused: the status that ends the
// start, then the shutdown's message. The cursor limit is raised apart from the octree, so it
// still stands at 511 and has to go back to 255.
const lines not_enlarged_end = {"longreach status: cursor limit 511 cells (+-127.8 m), vehicle octree NOT enlarged "
                                "(parts beyond +-255 cells are refused)",
                                "longreach: the cursor limit is back to 255 cells"};


struct changed_place {
    std::string name;
    // This is the address of the byte itself, while the message names the start of the place: a
    // change at position 3 is stored as the start + 3.
    std::uint32_t rva;  // the byte that differs
    std::uint8_t game_byte;
    std::string message;
};

// Shown by its name in the test's output.
void PrintTo(const changed_place& place, std::ostream* out) { *out << place.name; }

// One byte of each place: a different position in each signature and insert check; the opcode of
// three box checks and the immediate of the other three.
std::vector<changed_place> changed_places() {
    std::vector<changed_place> places;
    std::size_t n = 0;
    for (const bf::patch::code_place& s : tree_code_signatures) {
        // The remainder keeps the position inside the signature while it moves on from one to the
        // next: the eighth signature (n = 7), if 5 bytes long, is changed at byte 2.
        const std::size_t at = n++ % s.length;
        places.push_back({"TreeCode" + hex(s.rva), s.rva + static_cast<std::uint32_t>(at), s.bytes[at],
                          "longreach: the tree code at " + hex(s.rva) +
                              " is not the expected code - the vehicle octree is NOT enlarged."});
    }
    std::uint8_t game_check[insert_check_size];
    insert_check_bytes(255, game_check);
    // One position for each insert check, each below insert_check_size; a further insert check
    // needs a further entry, or the loop reads past the end.
    const std::size_t check_positions[] = {0, 3, 9};
    for (std::size_t i = 0; i < std::size(insert_check_rvas); ++i) {
        const std::uint32_t rva = insert_check_rvas[i];
        const std::size_t at = check_positions[i];
        places.push_back({"InsertCheck" + hex(rva), rva + static_cast<std::uint32_t>(at), game_check[at],
                          "longreach: the insert check at " + hex(rva) +
                              " is not the expected code - the vehicle octree is NOT enlarged."});
    }
    for (std::size_t i = 0; i < std::size(box_checks); ++i) {
        const box_check& box = box_checks[i];
        // Only the first two opcode bytes are used, as i % 2 gives 0, 1, 0. A change there must be
        // refused although the immediate is still right.
        if (i < 3) {
            places.push_back({"BoxCheckOpcode" + hex(box.rva), box.rva + static_cast<std::uint32_t>(i % 2),
                              box_check_opcode[i % 2],
                              "longreach: the box check at " + hex(box.rva) +
                                  " is not the expected code - the vehicle octree is NOT enlarged."});
        } else {
            // The immediate is little-endian, so its first byte is the low byte of the value. For
            // 256 that is 00; the poke makes it 01 and the check then reads 257.
            places.push_back({"BoxCheckValue" + hex(box.rva), box.rva + box.immediate_offset,
                              static_cast<std::uint8_t>(box.game_value),
                              "longreach: the box check at " + hex(box.rva) + " is not " +
                                  std::to_string(box.game_value) + " - the vehicle octree is NOT enlarged."});
        }
    }
    return places;
}

class OctreeChangedGame : public ::testing::TestWithParam<changed_place> {};

TEST_P(OctreeChangedGame, LeavesTheGameWhollyUntouchedAndNamesThePlace) {
    const changed_place& c = GetParam();
    char poke[48];
    // Flipping the lowest bit gives a value that differs from the game's byte whatever that byte
    // is, and that still fits the two hex digits.
    std::snprintf(poke, sizeof poke, "poke %x %02x\n", c.rva, c.game_byte ^ 0x01);
    octree_script script;
    // The poke comes before the first peek, so all three peeks must show the changed byte: the
    // install may neither rewrite the other places nor mend this one.
    script.before_mods = poke + peek_octree_code();
    script.while_loaded = peek_octree_code() + "cursor 511 0 0\n";
    script.after_shutdown = peek_octree_code();
    const octree_test::octree_output out = run_octree_session(script);
    ASSERT_TRUE(out.ran) << out.transcript;

    const std::size_t places =
        std::size(bf::octree::tree_code_signatures) + std::size(insert_check_rvas) + std::size(box_checks);
    // One poke line, three peeks of every place and one cursor line. The slices below rely on this
    // order, so another command in the script moves their indexes.
    ASSERT_EQ(out.game.size(), 2 + 3 * places) << out.transcript;
    EXPECT_EQ(out.game[0], "poke " + hex(c.rva) + " ok");
    const lines before(out.game.begin() + 1, out.game.begin() + 1 + places);
    const lines during(out.game.begin() + 1 + places, out.game.begin() + 1 + 2 * places);
    const lines after(out.game.end() - places, out.game.end());
    EXPECT_EQ(during, before);
    EXPECT_EQ(after, before);
    EXPECT_EQ(out.game[1 + 2 * places], "cursor 511 0 0 accepted");
    EXPECT_EQ(out.mod, template_start + lines{c.message} + not_enlarged_end) << out.transcript;
}

INSTANTIATE_TEST_SUITE_P(AllPlaces, OctreeChangedGame, ::testing::ValuesIn(changed_places()),
                         [](const auto& info) { return info.param.name; });

class OctreeUnwrappable : public ::testing::TestWithParam<const wchar_t*> {};

// Another mod has made the part placement's page read-only: its bytes are the game's, but the
// eighth detour cannot go in. The seven before it come out again; nothing else was written.
TEST_P(OctreeUnwrappable, ADetourThatCannotBePlacedTakesTheOthersOutAgain) {
    octree_script script;
    script.exe = GetParam();
    script.before_mods = peek_octree_code();
    // The variable is set before the DLL is loaded, and the wait-log holds the script until the
    // DLL has logged. It also adds the "wait-log ok" line that sits between the first two peeks.
    script.other_mods = "env CODE_LOCK_RVA=" + hex(part_placement_rva) + "\nload " +
                        bf::test::narrow(bf::test::bin_path(L"code_lock.dll")) + "\nwait-start\nwait-log code_lock: \n";
    script.while_loaded = peek_octree_code() + "cursor 511 0 0\n";
    // After the shutdown a part is placed at 100 cells, inside the game's own limit, to show that
    // the part placement still works after its detour failed.
    script.after_shutdown = peek_octree_code() + "body new\nplace 1 100 0 0\n";
    const octree_test::octree_output out = run_octree_session(script);
    ASSERT_TRUE(out.ran) << out.transcript;

    const std::size_t places =
        std::size(bf::octree::tree_code_signatures) + std::size(insert_check_rvas) + std::size(box_checks);
    // Three peeks, and four single lines: the wait-log, the cursor, the new body and the
    // placement.
    ASSERT_EQ(out.game.size(), 3 * places + 4) << out.transcript;
    const lines before(out.game.begin(), out.game.begin() + places);
    EXPECT_EQ(out.game[places], "wait-log ok");
    const lines during(out.game.begin() + places + 1, out.game.begin() + 2 * places + 1);
    EXPECT_EQ(out.game[2 * places + 1], "cursor 511 0 0 accepted");
    const lines after(out.game.begin() + 2 * places + 2, out.game.begin() + 3 * places + 2);
    EXPECT_EQ(during, before);
    EXPECT_EQ(after, before);
    EXPECT_EQ(lines(out.game.end() - 2, out.game.end()), (lines{"body 1", "place 1 100 0 0 placed"}));
    EXPECT_NE(out.log.find("code_lock: 4ac8f0 read-only"), std::string::npos) << out.transcript;
    EXPECT_EQ(out.mod, template_start +
                           lines{"longreach: 4ac8f0 could not be wrapped (target does not lie in executable memory) - "
                                 "the vehicle octree is NOT enlarged."} +
                           not_enlarged_end)
        << out.transcript;
}

// The first letter of the file name tells the two builds apart. Another executable would also be
// called Server, and googletest needs a different name for each parameter.
INSTANTIATE_TEST_SUITE_P(BothBuilds, OctreeUnwrappable, ::testing::Values(L"brinefold64.exe", L"server64.exe"),
                         [](const auto& info) { return std::string(info.param[0] == L'b' ? "Client" : "Server"); });

}  // namespace
