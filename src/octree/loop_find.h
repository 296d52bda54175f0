// Where the find wrapper sends every outer find: the game's parameters and result. With the loop
// find on, an iterative descent answers in place of the game's recursion, which costs a call per
// level; for the first finds both run, and the first difference switches the loop off for good.
// It runs inside the find wrapper's outer call, so that the game's find it compares with recurses
// under that call's mark.
#pragma once
#include <atomic>
#include <cstdint>

#include "octree/octree.h"

namespace bf::octree {

// Finds compared with the game's before the loop runs alone.
inline constexpr std::int64_t loop_find_compared_finds = 20000;

struct loop_find_switch {
    // Set by the start (loop_find = 1), cleared by the first difference.
    std::atomic<std::uint8_t> on{0};
    // Finds whose loop result equalled the game's.
    std::atomic<std::int64_t> equal{0};
};

// One per process.
extern loop_find_switch loop_find;

// set_loop_find, which the start calls, is in octree.h.

// The item in the point's cell of the cube of size cells per axis at corner, whose node *root
// is; null when a node on the way is null. A node holds eight child pointers, child i the upper
// half on x when i has bit 1, on y with bit 2, on z with bit 4 (a coordinate not below corner +
// half, signed); at one cell the node's first pointer is the item.
void* loop_descend(const std::int32_t* point, void* const* root, const std::int32_t* corner, std::int32_t size);

void* loop_find_call(void* tree, const std::int32_t* point, void* root, const std::int32_t* corner,
                     std::int32_t size);

}  // namespace bf::octree
