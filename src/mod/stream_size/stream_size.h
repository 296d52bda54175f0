// The byte stream size: the 15 MiB constant loaded before each of the 14 calls of the stream function.
#pragma once
#include <cstddef>
#include <cstdint>

#include "patch/game_place.h"

namespace bf::mod {

struct mod_body;

// mov r32,imm32 (opcode, then the size); a call of the stream function follows `call_distance`
// bytes later (0: the call is at stream_first_call_rva).
struct stream_place {
    std::uint32_t rva;
    std::uint8_t opcode;
    std::uint8_t call_distance;
};
inline constexpr stream_place stream_places[] = {
    {0x1f6bfd, 0xBF, 0},  {0x4c8168, 0xBB, 11}, {0x564865, 0xBB, 11}, {0x5e2c42, 0xBB, 10},
    {0x777982, 0xBB, 12}, {0x777f19, 0xBB, 12}, {0x784a09, 0xBB, 12}, {0x787bf8, 0xBB, 12},
    {0x7888a4, 0xBB, 12}, {0x852395, 0xBB, 12}, {0x8544af, 0xBB, 14}, {0x9272c0, 0xBB, 11},
    {0x92be19, 0xBB, 11}, {0x92fb0a, 0xBB, 12},
};
inline constexpr std::size_t stream_place_count = sizeof(stream_places) / sizeof(stream_places[0]);
inline constexpr std::uint32_t stream_first_call_rva = 0x1f6c22;
inline constexpr std::uint32_t stream_function_rva = 0x9b6adc;
inline constexpr std::uint32_t game_stream_bytes = 0x00F00000;  // 15 MiB
inline constexpr std::uint32_t game_stream_mib = 15;
inline constexpr std::uint32_t max_stream_mib = 512;

// What raise_stream_size applied: the size it wrote (0: nothing) and the size's patch at each
// place where the write succeeded.
struct stream_size_state {
    std::uint32_t applied_bytes = 0;
    patch::code_patch sizes[stream_place_count];
};

// Writes mib MiB (16 to 512) at every place; the number of places written (a place whose write
// the system refuses keeps the game's size), 0 when none was.
[[nodiscard]] std::uint32_t raise_stream_size(stream_size_state& state, std::uint32_t mib);
// Writes 15 MiB back at the places that still hold the size raise_stream_size wrote.
void restore_stream_size(stream_size_state& state);

// The feature's row of the mod body's feature table (mod/start_stop.cpp): the set-up with the
// value of its setting, the undo, and whether it changed the game.
bool set_up_stream_size(const mod_body& body, std::int32_t mib);
void undo_stream_size();
bool stream_size_applied();

}  // namespace bf::mod
