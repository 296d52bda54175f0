// A small, conservative x86-64 length decoder for the instructions found at function entries.
// Portable: no Windows headers.
#pragma once
#include <cstdint>

namespace bf::patch {

struct decoded_instruction {
    std::uint64_t length = 0;      // 0 when not safely decodable
    bool ok = false;
    bool short_branch = false;     // 70-7F, EB
    std::int32_t condition = -2;   // -2 not a short branch, 0-15 for 70-7F, -1 for EB
    bool rel32_branch = false;     // E8, E9, 0F 80-8F
    bool rip_relative = false;
    std::uint64_t disp_offset = 0; // offset of the rel32 or RIP-relative displacement
};

// Reads no byte at or beyond limit. Forms whose length or relative operand the processor could
// read otherwise (or that vendors read differently) are refused; decoder.cpp lists them.
decoded_instruction decode_instruction(const std::uint8_t* code, const std::uint8_t* limit);

}  // namespace bf::patch
