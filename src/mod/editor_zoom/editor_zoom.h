// The editor zoom: the two clamps that hold the camera at the game's -50 m, pointed at a value of ours.
#pragma once
#include <cstddef>
#include <cstdint>

#include "patch/game_place.h"

namespace bf::mod {

struct mod_body;

inline constexpr std::uint32_t zoom_far_rva = 0xbb5428;   // the game's -50.0f
inline constexpr std::uint32_t zoom_near_rva = 0xbb50b0;  // the game's -1.0f
inline constexpr float game_zoom_far = -50.0f;
inline constexpr float game_zoom_near = -1.0f;
inline constexpr std::int32_t game_zoom_metres = 50;
inline constexpr std::int32_t max_zoom_metres = 5000;

// F3 0F op ModRM(RIP-relative) disp32: maxss/minss of an XMM register with a constant.
struct zoom_clamp {
    std::uint32_t rva;
    std::uint8_t head[4];
    std::uint32_t operand_rva;  // the constant it must read
};
// The first two apply the -50 limit and are redirected; the other two are only verified.
inline constexpr zoom_clamp zoom_clamps[] = {
    {0x7f3dc7, {0xF3, 0x0F, 0x5F, 0x05}, zoom_far_rva},
    {0x7f3df7, {0xF3, 0x0F, 0x5F, 0x25}, zoom_far_rva},
    {0x7f3ddb, {0xF3, 0x0F, 0x5D, 0x05}, zoom_near_rva},
    {0x7f3dff, {0xF3, 0x0F, 0x5D, 0x25}, zoom_near_rva},
};
inline constexpr std::size_t zoom_clamp_size = 8;
inline constexpr std::size_t redirected_clamps = 2;

// Where the zoom value's block is looked for: from the game's base + 256 MiB upwards, every 16
// allocation granules, below base + 1.5 GiB.
inline constexpr std::uintptr_t zoom_value_search_start = 0x10000000;
inline constexpr std::uintptr_t zoom_value_search_length = 0x50000000;

// What raise_zoom applied: the zoom value (null until a block was found, and again once no clamp
// can read it), whether clamps 1 and 2 point at it and what they held before.
struct editor_zoom_state {
    float* value = nullptr;
    bool applied = false;
    patch::code_patch clamps[redirected_clamps];  // the displacements of clamps 1 and 2
};

// Points the -50 clamps at -metres (51 to 5000); true when the camera now zooms out that far.
[[nodiscard]] bool raise_zoom(editor_zoom_state& state, float metres);
// Points the clamps that still read our value back at the game's -50, and gives the value's
// memory back once no clamp can read it.
void restore_zoom(editor_zoom_state& state);

// The feature's row of the mod body's feature table (mod/start_stop.cpp): the set-up with the
// value of its setting, the undo, and whether it changed the game.
bool set_up_editor_zoom(const mod_body& body, std::int32_t metres);
void undo_editor_zoom();
bool editor_zoom_applied();

}  // namespace bf::mod
