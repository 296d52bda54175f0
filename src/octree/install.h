// Turning the large vehicle octree on and off: the game code it relies on, the ten wrapped game
// functions, the insert checks opened to the cursor limit and the box checks widened to the
// enlarged tree.
#pragma once
#include <cstddef>
#include <cstdint>

#include <windows.h>

#include "octree/operations.h"
#include "runtime/mod_worker.h"

namespace bf::mod {

inline constexpr std::uint32_t part_placement_rva = 0x4ac8f0;
inline constexpr std::uint32_t body_setup_rva = 0x49a390;
inline constexpr std::uint32_t body_teardown_rva = 0x4bce00;

// Entry points and argument uses of the game's code that the wrappers rely on.
struct tree_code_signature {
    std::uint32_t rva;
    std::uint8_t length;
    std::uint8_t bytes[12];
};
inline constexpr tree_code_signature tree_code_signatures[] = {
    {octree_operations[operation_find].rva, 9, {0x48, 0x89, 0x4C, 0x24, 0x08, 0x41, 0x54, 0x41, 0x55}},
    {0x8e15bc, 10, {0x8B, 0x84, 0x24, 0xA0, 0x00, 0x00, 0x00, 0x83, 0xF8, 0x01}},  // size compared with 1
    {octree_operations[operation_insert].rva, 10, {0x48, 0x89, 0x5C, 0x24, 0x08, 0x4C, 0x89, 0x44, 0x24, 0x18}},
    {0x8e16fa, 10, {0x8B, 0xB4, 0x24, 0xB8, 0x00, 0x00, 0x00, 0x83, 0xFE, 0x01}},  // size compared with 1
    {octree_operations[operation_remove].rva, 8, {0x48, 0x89, 0x4C, 0x24, 0x08, 0x53, 0x41, 0x54}},
    {0x8ec210, 8, {0x83, 0xBC, 0x24, 0xA0, 0x00, 0x00, 0x00, 0x01}},  // size compared with 1
    {octree_operations[operation_clear].rva, 10, {0x48, 0x89, 0x5C, 0x24, 0x08, 0x48, 0x89, 0x6C, 0x24, 0x10}},
    {0x8ec388, 3, {0x41, 0x8B, 0xE8}},  // size from the third argument
    {octree_operations[operation_bounds].rva, 7, {0x48, 0x8B, 0xC4, 0x48, 0x89, 0x48, 0x08}},
    {0x8e80b2, 3, {0x45, 0x8B, 0xF9}},  // size from the fourth argument
    {octree_operations[operation_range].rva, 10, {0x4C, 0x89, 0x4C, 0x24, 0x20, 0x4C, 0x89, 0x44, 0x24, 0x18}},
    {0x8e836b, 8, {0x44, 0x8B, 0xB4, 0x24, 0x00, 0x01, 0x00, 0x00}},  // size loaded
    {octree_operations[operation_whole].rva, 10, {0x4C, 0x89, 0x44, 0x24, 0x18, 0x48, 0x89, 0x4C, 0x24, 0x08}},
    {0x8ebf42, 7, {0x8B, 0xAC, 0x24, 0x58, 0x01, 0x00, 0x00}},  // size loaded
    {0x8d1d70, 6, {0x41, 0xB8, 0x00, 0x01, 0x00, 0x00}},  // a caller passing size 256 in the third argument
    {0x8d1b12, 8, {0xC7, 0x44, 0x24, 0x30, 0x00, 0x01, 0x00, 0x00}},  // ... in the seventh argument
    {0x4c3387, 7, {0xC7, 0x45, 0x80, 0x00, 0xFF, 0xFF, 0xFF}},  // a caller storing the corner value -256
    {body_setup_rva, 9, {0x48, 0x89, 0x4C, 0x24, 0x08, 0x55, 0x53, 0x56, 0x57}},
    {0x49a564, 7, {0x44, 0x89, 0xB1, 0xA8, 0x03, 0x00, 0x00}},  // set-up writes into body + 0x3a8
    {body_teardown_rva, 12, {0x48, 0x89, 0x4C, 0x24, 0x08, 0x53, 0x56, 0x57, 0x48, 0x83, 0xEC, 0x30}},
    {0x4bd138, 7, {0x48, 0x8D, 0x8B, 0xA8, 0x03, 0x00, 0x00}},  // teardown addresses body + 0x3a8
    {part_placement_rva, 10, {0x48, 0x89, 0x5C, 0x24, 0x08, 0x48, 0x89, 0x74, 0x24, 0x18}},
    {0x4ac93b, 7, {0x48, 0x8D, 0xB9, 0xA8, 0x03, 0x00, 0x00}},  // placement addresses body + 0x3a8
};

// The part placement's test of each coordinate: add eax, L; cmp eax, 2L (the game: L = 255).
inline constexpr std::uint32_t insert_check_rvas[] = {0x4ac905, 0x4ac918, 0x4ac92b};
inline constexpr std::size_t insert_check_size = 10;
void insert_check_bytes(std::int32_t limit, std::uint8_t (&bytes)[insert_check_size]);

// Compares (41 81 ...) with the immediate -256 or 256 that bound coordinates to the game's cube.
struct box_check {
    std::uint32_t rva;
    std::uint8_t immediate_offset;
    std::int32_t game_value;
};
inline constexpr box_check box_checks[] = {
    {0x8d1a59, 3, -256}, {0x8d1a66, 4, -256}, {0x8d1a74, 4, -256},
    {0x8d1a82, 3, 256},  {0x8d1a8f, 4, 256},  {0x8d1a9d, 4, 256},
};
inline constexpr std::uint8_t box_check_opcode[2] = {0x41, 0x81};

// Cells per octant for parts up to +-limit: 256 doubled until it exceeds the limit (at most 2^20).
std::uint32_t cells_per_octant_for(std::int32_t limit);

inline constexpr std::size_t octree_detour_count = 10;

// What the install did, for the removal.
struct large_octree_state {
    void* detour_targets[octree_detour_count] = {};  // null while a detour is not in place
    bool insert_patched = false;
    bool box_patched = false;
    mod_worker report;  // the octree report thread
};

// True when bodies built from now on get the enlarged octree; false, with one logged message,
// when nothing was changed.
[[nodiscard]] bool install_large_octree(large_octree_state& state, std::int32_t cursor_limit, bool profile);
// Undoes the install in reverse order; does nothing for a step the install did not complete.
void remove_large_octree(large_octree_state& state);

// The game's main module while the profile is on (the find sampling's reference), else 0.
extern std::uintptr_t sampled_module_base;

}  // namespace bf::mod
