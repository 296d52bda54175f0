// The editor cursor limit: the game's three range checks of the cursor, rewritten for N cells.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "patch/game_place.h"

namespace bf::mod {

struct mod_body;

// lea eax,[reg+disp32] (8D, ModRM) then cmp eax,imm32 (3D): cells -disp to +disp pass.
struct cursor_range_check {
    std::uint32_t rva;
    std::uint8_t modrm;
};
inline constexpr cursor_range_check cursor_range_checks[] = {
    {0x7f311a, 0x86},
    {0x7f3127, 0x83},
    {0x7f3134, 0x81},
};
inline constexpr std::size_t cursor_check_size = 11;
// The cursor function that holds the checks; examined, never changed.
inline constexpr std::uint32_t cursor_function_rva = 0x7f1400;
inline constexpr std::uint32_t game_cursor_cells = 255;
inline constexpr std::uint32_t max_cursor_cells = 511;

// The 11 bytes of a range check that lets -cells to +cells pass.
void cursor_check_bytes(const cursor_range_check& check, std::uint32_t cells,
                        std::uint8_t (&bytes)[cursor_check_size]);

// What raise_cursor_limit applied: the cells the checks were rewritten for (0 when none were) and
// each check's patch.
struct cursor_limit_state {
    std::uint32_t applied_cells = 0;
    patch::code_patch checks[std::size(cursor_range_checks)];
};

// Rewrites all three checks for cells (256 to 511); false when nothing was changed.
[[nodiscard]] bool raise_cursor_limit(cursor_limit_state& state, std::uint32_t cells);
// Writes the game's checks back when they still hold what raise_cursor_limit wrote.
void restore_cursor_limit(cursor_limit_state& state);

// The feature's row of the mod body's feature table (mod/start_stop.cpp): the set-up with the
// value of its setting, the undo, and whether it changed the game.
// The set-up is false when the limit stays the game's: the vehicle octree depends on it.
bool set_up_cursor_limit(const mod_body& body, std::int32_t limit);
void undo_cursor_limit();
bool cursor_limit_applied();
// The cells the start raised the limit to, 0 while it is the game's.
std::uint32_t raised_cursor_cells();

}  // namespace bf::mod
