// The placement wrapper refuses, for a body that kept the game's tree, a part that the game's
// opened insert checks would let in but that tree has no room for; every part not placed is
// counted and reported.
#include "octree/placement.h"

#include <cstring>

#include "log/log.h"
#include "octree/registry.h"

namespace bf::octree {

// Guards part placement and reports the parts that fail. placement_wrapper adds to the two
// counters, and octree_report_thread takes them back to zero as it logs a total. Whether a body is
// large is asked of the registry by the address of the octree inside it. The trampoline must be
// set before the wrapper is entered.
std::atomic<std::uint32_t> refused_parts{0};
std::atomic<std::uint32_t> logged_parts{0};
void* placement_trampoline = nullptr;

namespace {

struct part_cell {
    std::int32_t x, y, z;
};

// memcpy takes the 12 bytes from offset 8 without needing the part to be aligned.
part_cell cell_of(const void* part) {
    part_cell cell;
    std::memcpy(&cell, static_cast<const std::uint8_t*>(part) + part_cell_offset, sizeof cell);
    return cell;
}

bool within_game_limit(std::int32_t value) { return value >= -game_part_limit && value <= game_part_limit; }

void record_refused(const part_cell& cell, const char* reason) {
    refused_parts.fetch_add(1);
    if (logged_parts.fetch_add(1) < cell_lines_per_total)
        log::mod_log("longreach: a part at cell %d %d %d was NOT placed - %s", cell.x, cell.y, cell.z, reason);
}

}  // namespace

std::uint64_t placement_wrapper(void* body, const void* part) {
    const auto game = reinterpret_cast<placement_function>(
        std::atomic_ref<void*>(placement_trampoline).load(std::memory_order_acquire));
    // A null part has no cell to read, so the game answers.
    if (body == nullptr || part == nullptr) return game(body, part);
    const bool registered = is_large_tree(static_cast<std::uint8_t*>(body) + body_octree_offset);
    const part_cell cell = cell_of(part);
    // An unregistered body is let through at x = 255 but not at 256.
    if (registered || (within_game_limit(cell.x) && within_game_limit(cell.y) && within_game_limit(cell.z))) {
        const std::uint64_t placed = game(body, part);
        if ((placed & 0xFF) == 0) record_refused(cell, registered ? refused_large_tree : refused_game_tree);
        return placed;
    }
    // The game is not called, and the 0 returned reads as not placed.
    record_refused(cell, refused_game_tree);
    return 0;
}

}  // namespace bf::octree
