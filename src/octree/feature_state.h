// The state that the parts of the large vehicle octree share: the enlarged geometry, the two
// switches and the cursor limit that the game's insert checks were opened to.
#pragma once
#include <atomic>
#include <cstdint>

namespace bf::octree {

// The game's trees: 256 cells per octant, parts within +-255.
inline constexpr std::int32_t game_cells_per_octant = 256;

struct octree_feature_state {
    // Cells per octant of a large tree (a power of two). Written by the install before the first
    // detour goes in and kept after the removal, for bodies still registered.
    std::uint32_t cells_per_octant = game_cells_per_octant;
    // While set, root calls on registered trees are converted and new bodies are registered.
    std::atomic<std::uint8_t> active{0};
    // While set, octree calls are timed and counted.
    std::atomic<std::uint8_t> profile{0};
    // Parts are accepted up to +-cursor_limit cells.
    std::int32_t cursor_limit = 0;
};

// One per process; the install and the removal write it.
extern octree_feature_state octree_feature;

}  // namespace bf::octree
