// The three editor patches against game memory laid out by the test: writes the system refuses
// half-way, and restores after another party changed a patched place.
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "editor_code.h"
#include "game_memory.h"
#include "mod/cursor_limit/cursor_limit.h"
#include "mod/editor_zoom/editor_zoom.h"
#include "mod/stream_size/stream_size.h"

namespace {

using namespace bf::mod;
using bf::test::game_at;
using bf::test::game_memory;
using bf::test::log_capture;

using lines = std::vector<std::string>;

// Builds the expected bytes with the mod's own encoder for a given number of cells. In these tests
// 255 stands for the game's unchanged check.
std::vector<std::uint8_t> check_bytes(const cursor_range_check& check, std::uint32_t cells) {
    std::uint8_t bytes[cursor_check_size];
    cursor_check_bytes(check, cells, bytes);
    return {bytes, bytes + cursor_check_size};
}

// Far from every place the editor code uses.
constexpr std::uint32_t harmless_rva = 0xa00000;

// Game memory that holds the editor code as the mod expects it (the chunk at read_only_rva cannot
// be made writable), the module view on it and this process's log.
struct editor_code {
    // The layout is skipped when the memory is not ready, so each test asserts ready() before it
    // touches a place. The members are built in the order memory, game, log, and game depends on
    // that order. Tests unpack them by reference in the same order.
    explicit editor_code(std::uint32_t read_only_rva = harmless_rva)
        : memory(bf::test::editor_code_span, read_only_rva), game(memory.base()) {
        if (memory.ready()) bf::test::lay_out_editor_code(memory);
    }

    game_memory memory;
    game_at game;
    log_capture log;
};

TEST(CursorLimitFaults, ARefusedWritePutsBackEveryCheckWrittenBeforeIt) {
    // Each check takes its turn as the one whose write is refused. The message must name that very
    // check, so the ones written before it did succeed and have to be undone.
    for (const cursor_range_check& failing : cursor_range_checks) {
        SCOPED_TRACE(failing.rva);
        editor_code code(failing.rva);
        ASSERT_TRUE(code.memory.ready());
        auto& [memory, game, log] = code;
        cursor_limit_state cursor;

        EXPECT_FALSE(raise_cursor_limit(cursor, 511));
        char message[96];
        std::snprintf(message, sizeof message, "longreach: writing at %x failed - the limit is NOT raised", failing.rva);
        EXPECT_EQ(log.lines(), lines{message});
        // The raise is all or nothing: after the failure every check holds the game's 255 again,
        // whichever one was refused.
        for (const cursor_range_check& check : cursor_range_checks)
            EXPECT_EQ(memory.get(check.rva, cursor_check_size), check_bytes(check, 255)) << check.rva;

        restore_cursor_limit(cursor);  // nothing applied: silent
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

TEST(CursorLimitFaults, ACheckChangedByAnotherPartyLeavesAllThreeAlone) {
    editor_code code;
    ASSERT_TRUE(code.memory.ready());
    auto& [memory, game, log] = code;
    cursor_limit_state cursor;

    ASSERT_TRUE(raise_cursor_limit(cursor, 256));
    // Spelled out byte by byte, so that the encoder behind check_bytes is itself tested once. The
    // little-endian fields 00 01 00 00 and 00 02 00 00 are 256, the number of cells, and 512,
    // twice that.
    EXPECT_EQ(memory.get(cursor_range_checks[0].rva, cursor_check_size),
              (std::vector<std::uint8_t>{0x8D, 0x86, 0x00, 0x01, 0x00, 0x00, 0x3D, 0x00, 0x02, 0x00, 0x00}));
    // A well-formed check for 300 cells, so it differs from ours only in its numbers. The restore
    // must compare the whole check to notice.
    const std::vector<std::uint8_t> theirs = check_bytes(cursor_range_checks[2], 300);
    memory.put(cursor_range_checks[2].rva, theirs);

    restore_cursor_limit(cursor);
    EXPECT_EQ(log.lines(), lines{"longreach: the check at 7f3134 is not ours any more - left as it is"});
    // One foreign check stops the restore of the other two as well: they stay at 256, so the game
    // never runs with some checks put back and others not.
    EXPECT_EQ(memory.get(cursor_range_checks[0].rva, cursor_check_size), check_bytes(cursor_range_checks[0], 256));
    EXPECT_EQ(memory.get(cursor_range_checks[1].rva, cursor_check_size), check_bytes(cursor_range_checks[1], 256));
    EXPECT_EQ(memory.get(cursor_range_checks[2].rva, cursor_check_size), theirs);

    restore_cursor_limit(cursor);  // the first restore gave the places up
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(memory.get(cursor_range_checks[0].rva, cursor_check_size), check_bytes(cursor_range_checks[0], 256));
}

TEST(StreamSizeFaults, APlaceThatCannotBeWrittenIsPassedOverAndNotRestored) {
    const stream_place& failing = stream_places[2];  // alone in its 64 KiB
    // The size begins one byte after the opcode, so this is the address that the refused write
    // would go to.
    editor_code code(failing.rva + 1);
    ASSERT_TRUE(code.memory.ready());
    auto& [memory, game, log] = code;
    stream_size_state streams;

    // Of the 14 places 13 are raised, and the count says so. Unlike the cursor limit, a refused
    // place does not undo the others.
    EXPECT_EQ(raise_stream_size(streams, 64), 13u);
    EXPECT_EQ(log.lines(), lines{"longreach: the game's byte streams hold 64 MiB instead of 15 (13 places) - big "
                                 "vehicles keep their last placed blocks (REPORT 3.224)"});
    // The loop goes by reference over the same table, so comparing addresses picks out the one
    // refused row. 15 MiB is 0x00F00000 and 64 MiB is 64 * 0x100000 = 0x04000000.
    for (const stream_place& place : stream_places)
        EXPECT_EQ(bf::test::read32(memory.seen(place.rva + 1)), &place == &failing ? 0x00F00000u : 0x04000000u)
            << place.rva;

    restore_stream_size(streams);
    for (const stream_place& place : stream_places)
        EXPECT_EQ(bf::test::read32(memory.seen(place.rva + 1)), 0x00F00000u) << place.rva;
    EXPECT_EQ(log.lines().size(), 1u);  // the restore is silent
}

TEST(StreamSizeFaults, APlaceChangedByAnotherPartyKeepsItsBytes) {
    editor_code code;
    ASSERT_TRUE(code.memory.ready());
    auto& [memory, game, log] = code;
    stream_size_state streams;

    ASSERT_EQ(raise_stream_size(streams, 16), 14u);
    // 16 MiB is 0x01000000, stored with its lowest byte first.
    EXPECT_EQ(memory.get(stream_places[0].rva + 1, 4), (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x01}));
    const stream_place& changed = stream_places[4];
    // 32 MiB is neither the game's size nor ours, so the place can be mistaken for neither.
    memory.put(changed.rva + 1, bf::test::le32(0x02000000));

    restore_stream_size(streams);
    // Each place is judged by itself: the other 13 go back to 15 MiB and the changed one keeps its
    // 32 MiB.
    for (const stream_place& place : stream_places)
        EXPECT_EQ(bf::test::read32(memory.seen(place.rva + 1)), &place == &changed ? 0x02000000u : 0x00F00000u)
            << place.rva;

    memory.put(stream_places[0].rva + 1, bf::test::le32(0x01000000));
    restore_stream_size(streams);  // nothing applied any more: leaves even a place holding the old size alone
    EXPECT_EQ(bf::test::read32(memory.seen(stream_places[0].rva + 1)), 0x01000000u);
    // The one line is from the raise. The restore passes over a changed place without a word.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(EditorZoomFaults, ARefusedRedirectLeavesBothClampsAtTheGameConstant) {
    // The displacement of clamp 1, then of clamp 2, on the page that cannot be written.
    for (const zoom_clamp& failing : {zoom_clamps[0], zoom_clamps[1]}) {
        SCOPED_TRACE(failing.rva);
        // The displacement starts 4 bytes into the clamp's instruction, and only those 4 bytes are
        // rewritten.
        editor_code code(failing.rva + 4);
        ASSERT_TRUE(code.memory.ready());
        auto& [memory, game, log] = code;
        editor_zoom_state zoom;

        EXPECT_FALSE(raise_zoom(zoom, 500.0f));
        EXPECT_EQ(log.lines(), lines{"longreach: writing the zoom clamp failed - the editor zoom is NOT changed."});
        // Both operands must lead to the game's constant again. When the second write is the
        // refused one, the first clamp has been redirected already and has to be turned back.
        EXPECT_EQ(bf::test::clamp_operand(memory, zoom_clamps[0].rva), memory.seen(zoom_far_rva));
        EXPECT_EQ(bf::test::clamp_operand(memory, zoom_clamps[1].rva), memory.seen(zoom_far_rva));
        restore_zoom(zoom);  // not applied: nothing to do
        EXPECT_EQ(bf::test::clamp_operand(memory, zoom_clamps[0].rva), memory.seen(zoom_far_rva));
    }
}

// VirtualQuery returns 0 when it fails, and that counts as not free. MEM_FREE means neither
// reserved nor committed, so a block that was only decommitted would not pass.
bool block_is_free(const void* at) {
    MEMORY_BASIC_INFORMATION info;
    return VirtualQuery(at, &info, sizeof info) && info.State == MEM_FREE;
}

TEST(EditorZoomFaults, AClampChangedByAnotherPartyKeepsItsOperand) {
    // Another party points clamp 2 at the game's -1, so nothing reads our value any more; or it
    // rewrites clamp 2's instruction around our displacement, which may still read it.
    for (const bool still_ours : {false, true}) {
        SCOPED_TRACE(still_ours);
        editor_code code;
        ASSERT_TRUE(code.memory.ready());
        auto& [memory, game, log] = code;
        editor_zoom_state zoom;

        ASSERT_TRUE(raise_zoom(zoom, 5000.0f));
        EXPECT_EQ(log.lines(), lines{"longreach: the editor camera zooms out to 5000 m (the game: 50 m)."});
        // The operand is resolved from the clamp's displacement to an address, which gives the
        // test the place of the mod's value. The distance is stored negated, 5000 m as -5000, and
        // both redirected clamps share the one value.
        const auto* ours = static_cast<const float*>(bf::test::clamp_operand(memory, zoom_clamps[0].rva));
        EXPECT_NE(static_cast<const void*>(ours), memory.seen(zoom_far_rva));
        EXPECT_EQ(*ours, -5000.0f);
        EXPECT_EQ(bf::test::clamp_operand(memory, zoom_clamps[1].rva), ours);
        // Clamps 3 and 4 keep reading the game's -1.
        EXPECT_EQ(bf::test::clamp_operand(memory, zoom_clamps[2].rva), memory.seen(zoom_near_rva));

        if (still_ours) {
            // Changes only the opcode byte at offset 2. The displacement from offset 4 on stays
            // ours, so the instruction still refers to our value.
            memory.put(zoom_clamps[1].rva + 2, {0x5D});  // minss instead of maxss
        } else {
            // The displacement counts from the end of the 8-byte instruction. For a clamp at
            // 0x1000 and a constant at 0x3000 it would be 0x3000 - 0x1008 = 0x1FF8. For a constant
            // below the clamp the unsigned subtraction wraps to the right negative value.
            const std::uint32_t theirs = zoom_near_rva - (zoom_clamps[1].rva + 8);
            memory.put(zoom_clamps[1].rva + 4, bf::test::le32(theirs));
        }
        restore_zoom(zoom);
        // Clamp 1 is still as the mod left it, so it goes back in both cases. The state of clamp 2
        // decides whether the value's memory may be released.
        EXPECT_EQ(bf::test::clamp_operand(memory, zoom_clamps[0].rva), memory.seen(zoom_far_rva));
        if (still_ours) {
            EXPECT_EQ(bf::test::clamp_operand(memory, zoom_clamps[1].rva), ours);
            EXPECT_EQ(*ours, -5000.0f);  // the value stays for the rest of the process
            // Releasing with a size of 0 needs the start of the allocation, so this also relies on
            // the value lying at the beginning of its block.
            VirtualFree(const_cast<float*>(ours), 0, MEM_RELEASE);  // the next tests want the place
        } else {
            EXPECT_EQ(bf::test::clamp_operand(memory, zoom_clamps[1].rva), memory.seen(zoom_near_rva));
            EXPECT_TRUE(block_is_free(ours)) << "the value's memory was not given back";
        }
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

}  // namespace

namespace {

TEST(CursorLimitFaults, ACursorFunctionThatDoesNotStartThereStopsTheRaise) {
    editor_code code;
    ASSERT_TRUE(code.memory.ready());
    auto& [memory, game, log] = code;
    // Only the function's first byte changes. The range checks further on still hold the expected
    // code, so nothing but the test for a function start can refuse the raise.
    memory.put(cursor_function_rva, {0xCC});  // padding there: no function begins at the place
    cursor_limit_state cursor;

    EXPECT_FALSE(raise_cursor_limit(cursor, 511));
    EXPECT_EQ(log.lines(), lines{"longreach: 0x7f1400 is not a function start - the limit is NOT raised"});
    for (const cursor_range_check& check : cursor_range_checks)
        EXPECT_EQ(memory.get(check.rva, cursor_check_size), check_bytes(check, 255)) << check.rva;
}

// The candidate places of the zoom value on a system of 64 KiB granules: base + 256 MiB, then
// every 16 x 64 KiB below base + 1.5 GiB. A test takes the first `count` of them (some may be in
// use already).
constexpr std::uintptr_t candidate_step = 16 * 0x10000;
// The step is 0x100000, or 1 MiB, so candidate 2 lies 2 MiB above the start of the search.
std::uintptr_t candidate(const void* base, std::size_t i) {
    return reinterpret_cast<std::uintptr_t>(base) + zoom_value_search_start + i * candidate_step;
}
// With the range described above, 1.25 GiB in steps of 1 MiB, this comes to 1280 places.
constexpr std::size_t candidate_count = zoom_value_search_length / candidate_step;

bool is_free(std::uintptr_t at) {
    MEMORY_BASIC_INFORMATION info;
    return VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) && info.State == MEM_FREE;
}

// Holds candidate places for as long as it lives, so that the search for the zoom value must pass
// them over. The blocks are reserved and never committed, which takes addresses but no storage.
class taken_places {
public:
    taken_places(const void* base, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            void* at = reinterpret_cast<void*>(candidate(base, i));
            // Keeps only the blocks that this object reserved at exactly the address asked for.
            // Places that were in use before are not recorded, so the destructor cannot release
            // memory that belongs to someone else.
            if (is_free(candidate(base, i)) && VirtualAlloc(at, 0x10000, MEM_RESERVE, PAGE_NOACCESS) == at)
                blocks_.push_back(at);
        }
    }
    ~taken_places() {
        for (void* block : blocks_) VirtualFree(block, 0, MEM_RELEASE);
    }

private:
    std::vector<void*> blocks_;
};

TEST(EditorZoomFaults, AChangedConstantOrClampAllocatesNothing) {
    struct change {
        std::uint32_t rva;
        std::vector<std::uint8_t> bytes;
        const char* message;
        const char* another_mod;
    };
    // The first change turns the constant -50 into -49. The second alters clamp 3, which the mod
    // never redirects: the raise still checks it and refuses when it is not the expected code.
    const change changes[] = {
        {zoom_far_rva, {0x00, 0x00, 0x44, 0xC2}, "longreach: the zoom constants are not -50 / -1 - the editor zoom is NOT changed.",
         "  another mod has changed the game's code at bb5428 - the editor zoom is left to it"},
        {zoom_clamps[2].rva + 2, {0x5F},
         "longreach: the zoom clamp at 7f3ddb is not the expected code - the editor zoom is NOT changed.",
         "  another mod has changed the game's code at 7f3ddb - the editor zoom is left to it"},
    };
    for (const change& c : changes) {
        editor_code code;
        ASSERT_TRUE(code.memory.ready());
        auto& [memory, game, log] = code;
        memory.put(c.rva, c.bytes);
        editor_zoom_state zoom;
        const std::uintptr_t first = candidate(memory.base(), 0);
        // The place must be free beforehand. If it were in use already, the same question after
        // the refused raise would prove nothing about the mod.
        ASSERT_TRUE(is_free(first));
        EXPECT_FALSE(raise_zoom(zoom, 500.0f));
        EXPECT_EQ(log.lines(), (lines{c.message, c.another_mod}));
        EXPECT_TRUE(is_free(first)) << "a refused zoom took memory for its value";
    }
}

TEST(EditorZoomFaults, TheZoomValueGoesToTheFirstFreePlaceWithinReach) {
    editor_code code;  // the base is 64 KiB aligned
    ASSERT_TRUE(code.memory.ready());
    auto& [memory, game, log] = code;
    editor_zoom_state zoom;
    {
        taken_places taken(memory.base(), 2);
        // The process may already use some places after the first two, so the expected one is
        // searched for and not assumed to be candidate 2. It has to be found before the raise,
        // which takes it.
        std::size_t first_free = 2;
        while (first_free < candidate_count && !is_free(candidate(memory.base(), first_free))) ++first_free;
        ASSERT_LT(first_free, candidate_count);
        ASSERT_TRUE(raise_zoom(zoom, 500.0f));
        const void* value = bf::test::clamp_operand(memory, zoom_clamps[0].rva);
        EXPECT_EQ(value, reinterpret_cast<const void*>(candidate(memory.base(), first_free)));
        EXPECT_EQ(*static_cast<const float*>(value), -500.0f);
        // Gives the value's place back and leaves the state unapplied, so the second half can use
        // both the same state and all the candidates again.
        restore_zoom(zoom);
    }
    {
        taken_places taken(memory.base(), candidate_count);
        // Confirms that every candidate is in use, by this test or by others. A reservation that
        // failed would otherwise leave a gap, and the raise could succeed there.
        for (std::size_t i = 0; i < candidate_count; ++i) ASSERT_FALSE(is_free(candidate(memory.base(), i))) << i;
        EXPECT_FALSE(raise_zoom(zoom, 500.0f));
        // Only the last line is compared, because the successful raise in the first half logged to
        // the same capture.
        EXPECT_EQ(log.lines().back(),
                  "longreach: no memory near the game for the zoom value - the editor zoom is NOT changed.");
        EXPECT_EQ(bf::test::clamp_operand(memory, zoom_clamps[0].rva), memory.seen(zoom_far_rva));
        EXPECT_EQ(bf::test::clamp_operand(memory, zoom_clamps[1].rva), memory.seen(zoom_far_rva));
    }
}

}  // namespace
