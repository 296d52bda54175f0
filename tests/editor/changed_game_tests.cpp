// A game whose code differs at one checked byte of a feature (changed before the mod loads): that
// feature is left wholly untouched and names the place, while the other two still apply.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mod/cursor_limit/cursor_limit.h"
#include "mod/editor_zoom/editor_zoom.h"
#include "mod/stream_size/stream_size.h"
#include "session.h"

namespace {

using namespace bf::mod;
using lines = std::vector<std::string>;

// Names the feature that owns a changed byte; run_case uses it to choose the expected log lines,
// the commands to leave out and the code to peek.
enum class feature { cursor, stream, zoom };

// One session's change. The byte has to be one that the mod compares before patching, or the owner
// would not refuse.
struct changed_byte {
    std::uint32_t rva;
    // The value in the unchanged game, worked out from the mod's own tables; run_case derives the
    // changed value from it.
    std::uint8_t game_byte;
    feature owner;
    std::string message;  // what the mod logs about the place
};

// Appends the lowest byte first, as x86 stores immediates and displacements: 0x01020304 becomes 04
// 03 02 01.
void add32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Lower case without prefix or leading zeros. The result is compared as text with the mod's
// messages and the driver's poke line, so the format must match both.
std::string hex(std::uint32_t rva) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", rva);
    return text;
}

// One byte of each range check, at a different position in each.
std::vector<changed_byte> cursor_cases() {
    const std::size_t positions[] = {0, 1, 10};
    std::vector<changed_byte> cases;
    for (std::size_t i = 0; i < 3; ++i) {
        const cursor_range_check& check = cursor_range_checks[i];
        std::uint8_t bytes[cursor_check_size];
        cursor_check_bytes(check, game_cursor_cells, bytes);
        // The message names the start of the check, not the changed byte, so it stays the same
        // whichever position is changed.
        cases.push_back({check.rva + static_cast<std::uint32_t>(positions[i]), bytes[positions[i]], feature::cursor,
                         "longreach: the check at " + hex(check.rva) + " is not the expected code - the limit is NOT raised"});
    }
    return cases;
}

// One byte of each of the 14 places: its opcode, its size, its call's opcode or the call's target.
std::vector<changed_byte> stream_cases() {
    std::vector<changed_byte> cases;
    for (std::size_t i = 0; i < stream_place_count; ++i) {
        const stream_place& place = stream_places[i];
        // A call_distance of 0 is a marker, not a distance: that place's call is at
        // stream_first_call_rva. The others are counted from the place itself.
        const std::uint32_t call = place.call_distance == 0 ? stream_first_call_rva : place.rva + place.call_distance;
        std::vector<std::uint8_t> load = {place.opcode}, jump = {0xE8};
        add32(load, game_stream_bytes);
        // The operand of E8 counts from the end of the five-byte call: from 0x1000 to 0x3000 it is
        // 0x1FFB. For a target before the call the unsigned subtraction wraps to the right two's
        // complement value.
        add32(jump, stream_function_rva - (call + 5));
        const std::string message = "longreach: the stream at " + hex(place.rva) +
                                    " is not the expected code - the 15 MiB limit of a vehicle is NOT raised";
        // The place's index picks the kind of byte, so the 14 places cover all four kinds: the
        // first two four times each, the other two three times.
        switch (i % 4) {
            case 0: cases.push_back({place.rva, load[0], feature::stream, message}); break;
            case 1: cases.push_back({place.rva + 3, load[3], feature::stream, message}); break;
            case 2: cases.push_back({call, jump[0], feature::stream, message}); break;
            default: cases.push_back({call + 1, jump[1], feature::stream, message}); break;
        }
    }
    return cases;
}

// Each constant, and one byte of each clamp: its opcode, its ModRM, its displacement's two ends.
std::vector<changed_byte> zoom_cases() {
    std::vector<changed_byte> cases;
    const std::string constants = "longreach: the zoom constants are not -50 / -1 - the editor zoom is NOT changed.";
    std::uint8_t far_bytes[4], near_bytes[4];
    // Copied as raw bytes because the poke works on memory. A 32-bit float of -50 is 00 00 48 C2,
    // so byte 3 is its sign and upper exponent; for -1, 00 00 80 BF, byte 2 is 80.
    std::memcpy(far_bytes, &game_zoom_far, 4);
    std::memcpy(near_bytes, &game_zoom_near, 4);
    cases.push_back({zoom_far_rva + 3, far_bytes[3], feature::zoom, constants});
    cases.push_back({zoom_near_rva + 2, near_bytes[2], feature::zoom, constants});
    const std::size_t positions[] = {2, 3, 4, 7};
    for (std::size_t i = 0; i < 4; ++i) {
        const zoom_clamp& clamp = zoom_clamps[i];
        std::vector<std::uint8_t> bytes(clamp.head, clamp.head + 4);
        // A clamp is eight bytes, the four of head and a displacement counted from its end, hence
        // the 8. Positions 2 and 3 fall in head, 4 and 7 on the displacement's first and last
        // byte.
        add32(bytes, clamp.operand_rva - (clamp.rva + 8));
        cases.push_back({clamp.rva + static_cast<std::uint32_t>(positions[i]), bytes[positions[i]], feature::zoom,
                         "longreach: the zoom clamp at " + hex(clamp.rva) +
                             " is not the expected code - the editor zoom is NOT changed."});
    }
    return cases;
}

const lines zoom_raised = {"longreach: the editor camera zooms out to 500 m (the game: 50 m).",
                           "longreach status: editor zoom raised"};
const lines stream_raised = {"longreach: the game's byte streams hold 64 MiB instead of 15 (14 places) - big vehicles "
                             "keep their last placed blocks (REPORT 3.224)",
                             "longreach status: vehicle stream raised"};
// The last line reports the limit put back, so this group has to end the expected log. A refused
// cursor change must not log it, and its expected lines leave it out.
const lines cursor_raised = {
    "longreach: the editor cursor now reaches 511 cells (+-127.75 m) instead of 255 (+-63.75 m), 1023 x 1023 cells",
    "longreach: the edit area of the tile still has to be that big - the game refuses to load a vehicle that does "
    "not fit into it (mods\\rvx\\build.js --scale)",
    "longreach: vehicle bodies built from now on have an octree of 512 cells per octant (the game: 256); parts up to "
    "+-511 cells. Bodies that already existed keep 256 - reload the world. EXPERIMENTAL (REPORT 3.199).",
    "longreach status: cursor limit 511 cells (+-127.8 m), vehicle octree enlarged (EXPERIMENTAL)",
    "longreach: the cursor limit is back to 255 cells"};

void run_case(const changed_byte& c) {
    char poke[48];
    // Flipping the lowest bit always gives a different value, whatever the game's byte is: E8
    // becomes E9.
    std::snprintf(poke, sizeof poke, "poke %x %02x\n", c.rva, c.game_byte ^ 0x01);
    // The changed feature's code is neither run nor expected to work; the other two are.
    std::string peek, commands;
    lines game, mod;
    // Appends the refusal lines for the owner and the success lines for the others. The calls
    // below must stay in the order in which the mod logs, since the whole log is compared as one
    // list.
    auto add = [&](feature f, const lines& raised, const lines& refused) { (c.owner == f ? mod.insert(mod.end(), refused.begin(), refused.end()) : mod.insert(mod.end(), raised.begin(), raised.end())); };
    add(feature::zoom, zoom_raised, {c.message, "longreach status: editor zoom NOT changed"});
    add(feature::stream, stream_raised, {c.message, "longreach status: vehicle stream NOT changed"});
    // Expected in every case, as it does not depend on any of the three features.
    mod.push_back("longreach: a face of a vehicle build that finds no partner is left out instead of hanging the "
                  "spawn (REPORT 3.268)");
    add(feature::cursor, cursor_raised, {c.message, "longreach status: failed: the game code is not the expected one"});
    // Each command goes beyond the game's own limit, so its result shows that the feature was
    // applied: 511 cells against 255, 40 MiB against 15, and a zoom request of 1000 that stops at
    // 500 instead of 50. Results must be added in the order of the commands.
    if (c.owner != feature::cursor) {
        commands += "cursor 511 0 0\n";
        game.push_back("cursor 511 0 0 accepted");
    }
    if (c.owner != feature::stream) {
        commands += "spawn 40\n";
        game.push_back("spawn 40 MiB: kept 655360 of 655360 blocks");
    }
    if (c.owner != feature::zoom) {
        commands += "zoom 1000\n";
        game.push_back("zoom 1000: camera at 500 m");
    }
    switch (c.owner) {
        case feature::cursor: peek = bf::test::peek_cursor_code(); break;
        case feature::stream: peek = bf::test::peek_stream_code(); break;
        case feature::zoom: peek = bf::test::peek_zoom_code(); break;
    }

    bf::test::session_script script;
    // The poke comes first, so the first peek already shows the changed byte; the driver accepts a
    // poke only before a mod is loaded.
    script.before_load = poke + peek;
    // Peeking again before the commands puts both snapshots next to each other in the output,
    // which the slicing below relies on.
    script.while_loaded = peek + commands;
    const bf::test::session_output out = bf::test::run_session(script);
    ASSERT_TRUE(out.ran) << out.transcript;
    ASSERT_FALSE(out.game.empty());
    EXPECT_EQ(out.game[0], "poke " + hex(c.rva) + " ok");
    // Every byte of the feature is as the changed game had it, while the mod runs.
    const std::size_t peeks = (out.game.size() - 1 - game.size()) / 2;
    // The peek count is derived: nine lines with two command results leave six, so three per
    // snapshot. Halving drops an odd line, and this comparison then fails.
    ASSERT_EQ(out.game.size(), 1 + 2 * peeks + game.size()) << out.transcript;
    const lines before(out.game.begin() + 1, out.game.begin() + 1 + peeks);
    const lines during(out.game.begin() + 1 + peeks, out.game.begin() + 1 + 2 * peeks);
    EXPECT_EQ(before, during);
    EXPECT_EQ(lines(out.game.end() - game.size(), out.game.end()), game) << out.transcript;
    // An exact comparison, so an additional line, such as a success message from the refused
    // feature, fails as well.
    EXPECT_EQ(out.mod, mod) << out.transcript;
}

TEST(ChangedGame, ARangeCheckThatDiffersLeavesTheCursorLimitAlone) {
    // Each case is a session of its own with one changed byte. A failed ASSERT in run_case leaves
    // only that call, so the remaining cases still run.
    for (const changed_byte& c : cursor_cases()) {
        SCOPED_TRACE(hex(c.rva));
        run_case(c);
    }
}

TEST(ChangedGame, AStreamPlaceThatDiffersLeavesEveryStreamAlone) {
    for (const changed_byte& c : stream_cases()) {
        SCOPED_TRACE(hex(c.rva));
        run_case(c);
    }
}

TEST(ChangedGame, AZoomConstantOrClampThatDiffersLeavesTheZoomAlone) {
    // Six sessions: two for the constants, which share one message without an address, and four
    // for the clamps, each named by its own.
    for (const changed_byte& c : zoom_cases()) {
        SCOPED_TRACE(hex(c.rva));
        run_case(c);
    }
}

}  // namespace
