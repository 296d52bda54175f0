// The install and removal against game code laid out by the test: every place rewritten and given
// back, the rollback of a detour that cannot be placed, and the removal's rules for places that
// others changed and for bodies still registered.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_memory.h"
#include "octree/feature_state.h"
#include "octree/install.h"
#include "octree/registry.h"

namespace {

using namespace bf::octree;
using bf::test::game_at;
using bf::test::game_memory;
using bf::test::log_capture;
using bytes = std::vector<std::uint8_t>;
using lines = std::vector<std::string>;

// The laid-out memory has to reach past the highest place used; the box check at 8d1a82, for one,
// lies below 8f0000.
constexpr std::uint32_t octree_code_span = 0x8f0000;
// Far from every place the octree code uses.
constexpr std::uint32_t harmless_rva = 0x100000;

// The part placement stands eighth, after the seven operations, which is why a failure there
// leaves seven detours to take out. An operation added to the table needs an entry here too, or
// its jump goes unchecked.
const std::uint32_t detour_rvas[] = {
    octree_operations[0].rva, octree_operations[1].rva, octree_operations[2].rva, octree_operations[3].rva,
    octree_operations[4].rva, octree_operations[5].rva, octree_operations[6].rva, part_placement_rva,
    body_teardown_rva,        body_setup_rva,
};

// Copies the value as the processor stores it, low byte first: 255 becomes FF 00 00 00 and -300
// becomes D4 FE FF FF.
bytes le32(std::int32_t value) {
    bytes out(4);
    std::memcpy(out.data(), &value, 4);
    return out;
}

// Built with the same insert_check_bytes that the octree code declares, so a comparison tells
// which limit stands at a place, not whether the encoding is right.
bytes insert_check(std::int32_t limit) {
    std::uint8_t b[insert_check_size];
    insert_check_bytes(limit, b);
    return bytes(b, b + insert_check_size);
}

// The game's octree code as the install expects it.
void lay_out_octree_code(game_memory& memory) {
    for (const bf::patch::code_place& s : tree_code_signatures) memory.put(s.rva, bytes(s.bytes, s.bytes + s.length));
    for (std::uint32_t rva : insert_check_rvas) memory.put(rva, insert_check(255));
    for (const box_check& check : box_checks) {
        // cmp r8d, imm32 (41 81 F8) or cmp dword [r13 + 0], imm32 (41 81 7D 00)
        memory.put(check.rva, check.immediate_offset == 3 ? bytes{0x41, 0x81, 0xF8} : bytes{0x41, 0x81, 0x7D, 0x00});
        // The immediate follows directly on the bytes put above: at offset 3 after the register
        // form, at offset 4 after the form with a displacement byte.
        memory.put(check.rva + check.immediate_offset, le32(check.game_value));
    }
}

// Every byte the install checks or writes.
bytes octree_places(const game_memory& memory) {
    bytes all;
    auto add = [&](std::uint32_t rva, std::size_t n) {
        const bytes b = memory.get(rva, n);
        all.insert(all.end(), b.begin(), b.end());
    };
    for (const bf::patch::code_place& s : tree_code_signatures) add(s.rva, s.length);
    for (std::uint32_t rva : insert_check_rvas) add(rva, insert_check_size);
    // The opcode bytes and the four of the immediate: 7 bytes for an offset of 3, 8 for an offset
    // of 4.
    for (const box_check& check : box_checks) add(check.rva, check.immediate_offset + 4u);
    return all;
}

std::int32_t box_value(const game_memory& memory, const box_check& check) {
    std::int32_t value;
    // Copied rather than read through a pointer, because an immediate inside code need not be
    // aligned; the one of the check at 8d1a82 is not.
    std::memcpy(&value, memory.seen(check.rva + check.immediate_offset), 4);
    return value;
}

// Game memory that holds the octree code as the install expects it (the chunk at read_only_rva
// cannot be made writable), the module view on it, this process's log and the state of one install.
struct octree_code {
    explicit octree_code(std::uint32_t read_only_rva = harmless_rva)
        : memory(octree_code_span, read_only_rva), game(memory.base()) {
        if (memory.ready()) lay_out_octree_code(memory);
    }
    // Every byte the install checks or writes.
    bytes places() const { return octree_places(memory); }

    // The order of these members matters. The game view is built from memory.base(), so memory
    // comes first; state comes last and is destroyed while the memory and the log still exist. The
    // tests also unpack the four by position, so a new member breaks their bindings.
    game_memory memory;
    game_at game;
    log_capture log;
    large_octree_state state;
};

std::string enlarged_line(int cells, int limit) {
    return "longreach: vehicle bodies built from now on have an octree of " + std::to_string(cells) +
           " cells per octant (the game: 256); parts up to +-" + std::to_string(limit) +
           " cells. Bodies that already existed keep 256 - reload the world. EXPERIMENTAL (REPORT 3.199).";
}
const std::string timing_line =
    "longreach: timing on ([workbench] profile = 1) - a summary follows each load or spawn (REPORT 3.204)";

struct install_case {
    std::int32_t limit;
    bool profile;
};

TEST(OctreeInstall, RewritesEveryPlaceAndTheRemovalGivesItBack) {
    // 256 and 511 are the smallest and the largest limit that give 512 cells per octant, so both
    // rounds expect the same box checks but different insert checks. The second round also starts
    // from the global feature flags that the first one left.
    for (const install_case& c : {install_case{511, false}, install_case{256, true}}) {
        SCOPED_TRACE(c.limit);
        octree_code code;
        ASSERT_TRUE(code.memory.ready());
        auto& [memory, game, log, state] = code;
        const bytes game_bytes = code.places();

        ASSERT_TRUE(install_large_octree(state, c.limit, c.profile));
        lines expected{enlarged_line(512, c.limit)};
        if (c.profile) expected.push_back(timing_line);
        EXPECT_EQ(log.lines(), expected);
        EXPECT_EQ(octree_feature.active.load(), 1);
        EXPECT_EQ(octree_feature.profile.load(), c.profile ? 1 : 0);
        EXPECT_EQ(octree_feature.cells_per_octant, 512u);
        // E9 is the opcode of a near jump, so each detour must have replaced the first byte of its
        // function.
        for (std::uint32_t rva : detour_rvas) EXPECT_EQ(memory.seen(rva)[0], 0xE9) << std::hex << rva;
        // The insert checks carry the limit that was asked for, the box checks below the size of
        // the octant: 511 and 512 in the first round.
        for (std::uint32_t rva : insert_check_rvas) EXPECT_EQ(memory.get(rva, insert_check_size), insert_check(c.limit));
        for (const box_check& check : box_checks)
            EXPECT_EQ(box_value(memory, check), check.game_value < 0 ? -512 : 512) << std::hex << check.rva;

        remove_large_octree(state);
        EXPECT_EQ(octree_places(memory), game_bytes);
        EXPECT_EQ(octree_feature.active.load(), 0);
        EXPECT_EQ(octree_feature.profile.load(), 0);
        EXPECT_EQ(log.lines(), expected);
        remove_large_octree(state);  // nothing left to undo
        EXPECT_EQ(octree_places(memory), game_bytes);
        EXPECT_EQ(log.lines(), expected);
    }
}

TEST(OctreeInstall, AFailedDetourTakesThePlacedOnesOutAndLeavesTheChecksAlone) {
    // The part placement, the eighth detour, lies in memory that cannot be made executable.
    octree_code code(part_placement_rva);
    ASSERT_TRUE(code.memory.ready());
    auto& [memory, game, log, state] = code;
    const bytes game_bytes = code.places();

    EXPECT_FALSE(install_large_octree(state, 511, false));
    EXPECT_EQ(log.lines(), lines{"longreach: 4ac8f0 could not be wrapped (target does not lie in executable memory) - "
                                 "the vehicle octree is NOT enlarged."});
    // Compared before the removal is called, so the install itself must have taken out the seven
    // detours already placed.
    EXPECT_EQ(octree_places(memory), game_bytes);
    EXPECT_EQ(octree_feature.active.load(), 0);

    remove_large_octree(state);
    EXPECT_EQ(octree_places(memory), game_bytes);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(OctreeInstall, AMismatchChangesNothingAndTheRemovalStaysSilent) {
    octree_code code;
    ASSERT_TRUE(code.memory.ready());
    auto& [memory, game, log, state] = code;

    remove_large_octree(state);  // without an install
    memory.put(box_checks[3].rva + box_checks[3].immediate_offset, le32(255));
    // Taken after the change to 255, so the refused install and the removal must both keep the
    // foreign value, not bring back 256.
    const bytes game_bytes = octree_places(memory);
    // Timing is asked for here so that the check of the profile flag below means something: a
    // refused install must not switch it on.
    EXPECT_FALSE(install_large_octree(state, 511, true));
    const lines refusal{"longreach: the box check at 8d1a82 is not 256 - the vehicle octree is NOT enlarged.",
                        "  another mod has changed the game's code at 8d1a82 - the vehicle octree is left to it"};
    EXPECT_EQ(log.lines(), refusal);
    EXPECT_EQ(octree_places(memory), game_bytes);
    EXPECT_EQ(octree_feature.active.load(), 0);
    EXPECT_EQ(octree_feature.profile.load(), 0);
    remove_large_octree(state);
    EXPECT_EQ(octree_places(memory), game_bytes);
    EXPECT_EQ(log.lines(), refusal);
}

TEST(OctreeInstall, RemovalLeavesTheChecksOthersChangedAndWarnsAboutLiveBodies) {
    octree_code code;
    ASSERT_TRUE(code.memory.ready());
    auto& [memory, game, log, state] = code;

    ASSERT_TRUE(install_large_octree(state, 400, false));
    // 300 is neither the game's 255 nor the 400 just installed, so the removal can tell that the
    // check is no longer its own.
    memory.put(insert_check_rvas[1], insert_check(300));
    memory.put(box_checks[0].rva + box_checks[0].immediate_offset, le32(-300));
    const std::uint64_t bodies[] = {0x7800000000, 0x7800000400, 0x7800000800};
    // What is registered is the address of the octree inside the body, not of the body itself.
    for (std::uint64_t body : bodies) register_tree(body + body_octree_offset);

    remove_large_octree(state);
    EXPECT_EQ(memory.get(insert_check_rvas[0], insert_check_size), insert_check(255));
    EXPECT_EQ(memory.get(insert_check_rvas[1], insert_check_size), insert_check(300));
    EXPECT_EQ(memory.get(insert_check_rvas[2], insert_check_size), insert_check(255));
    // A box check that someone else rewrote keeps their value; the others go back.
    EXPECT_EQ(box_value(memory, box_checks[0]), -300);
    for (std::size_t i = 1; i < std::size(box_checks); ++i)
        EXPECT_EQ(box_value(memory, box_checks[i]), box_checks[i].game_value) << box_checks[i].rva;
    EXPECT_EQ(log.lines(), (lines{enlarged_line(512, 400),
                                  "longreach: 3 vehicle bodies still have the large octree - the game treats them as "
                                  "256 now; leave the world before you go on."}));
    // The registry is not part of the install's state, so these entries outlive the removal; left
    // in, they would be counted by a later test in this process.
    for (std::uint64_t body : bodies) unregister_tree(body + body_octree_offset);
}

// A limit fits when it is below the number of cells: 255 stays at 256, 256 needs 512, and 512
// needs 1024. The doubling ends at 1048576, twelve steps from 256, so the largest int32 gets that
// value too.
TEST(OctreeInstall, CellsPerOctantDoubleUntilTheLimitFits) {
    const struct {
        std::int32_t limit;
        std::uint32_t cells;
    } cases[] = {{0, 256},        {255, 256},         {256, 512},         {511, 512},       {512, 1024},
                 {1023, 1024},    {1024, 2048},       {1048575, 1048576}, {1048576, 1048576},
                 {2147483647, 1048576}};
    for (const auto& c : cases) EXPECT_EQ(cells_per_octant_for(c.limit), c.cells) << c.limit;
}

}  // namespace
