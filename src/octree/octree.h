// The large vehicle octree as the mod body reaches it: the install and the removal with the record
// of what the install did, and the game's own find for a feature that looks into a tree. The
// octree's parts stay behind it (install.h and the others are the octree's own).
#pragma once
#include <cstddef>
#include <cstdint>

#include <windows.h>

#include "patch/game_place.h"
#include "runtime/mod_worker.h"

namespace bf::octree {

struct large_octree_state;

// True when bodies built from now on get the enlarged octree; false, with one logged message,
// when nothing was changed.
[[nodiscard]] bool install_large_octree(large_octree_state& state, std::int32_t cursor_limit, bool profile);
// Undoes the install in reverse order; does nothing for a step the install did not complete.
void remove_large_octree(large_octree_state& state);

// The game's own find, past the feature's wrapper: the find detour's trampoline while the detour
// is in place, else the game's find itself (null when the game has none). Another feature that
// looks into a tree calls this one, which neither converts nor counts.
void* game_octree_find();

// Whether outer finds go to the loop find (loop_find.h); the start sets it after the install.
void set_loop_find(bool on);

// The wrapped game functions, the insert checks and the box checks (install.h has their places).
inline constexpr std::size_t octree_detour_count = 10;
inline constexpr std::size_t octree_insert_check_count = 3;
inline constexpr std::size_t octree_box_check_count = 6;

// What the install did, for the removal.
struct large_octree_state {
    void* detour_targets[octree_detour_count] = {};  // null while a detour is not in place
    patch::code_patch insert_checks[octree_insert_check_count];
    patch::code_patch box_checks[octree_box_check_count];  // their immediates
    runtime::mod_worker report;                            // the octree report thread
};

}  // namespace bf::octree
