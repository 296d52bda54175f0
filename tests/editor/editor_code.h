// The game's editor code as the mod expects it, laid into test memory: the cursor range checks and
// a function start before them, the 14 stream places with their calls, the zoom constants and clamps.
#pragma once
#include <cstdint>
#include <vector>

#include "game_memory.h"

namespace bf::test {

// Highest RVA the editor code uses, plus room.
inline constexpr std::uint32_t editor_code_span = 0xbc0000;

void lay_out_editor_code(game_memory& memory);

std::vector<std::uint8_t> le32(std::uint32_t value);
std::uint32_t read32(const std::uint8_t* at);
// The address a RIP-relative clamp at rva reads.
const void* clamp_operand(const game_memory& memory, std::uint32_t rva);

}  // namespace bf::test
