/*
 * Builds the editor code that the mod patches and puts it into test memory at the RVAs of the
 * mod's own tables. lay_out_editor_code writes it, with le32 making the bytes of the 32-bit
 * operands; clamp_operand goes the other way and uses read32 to follow an operand to its address,
 * so it needs a clamp already laid out at the RVA it gets.
 */
#include "editor_code.h"

#include <cstring>

#include "mod/cursor_limit/cursor_limit.h"
#include "mod/editor_zoom/editor_zoom.h"
#include "mod/stream_size/stream_size.h"

namespace bf::test {

using namespace bf::mod;

std::vector<std::uint8_t> le32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::uint32_t read32(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

const void* clamp_operand(const game_memory& memory, std::uint32_t rva) {
    // The displacement follows the clamp's 4 head bytes and is signed, as the operand may lie on
    // either side of the clamp.
    const auto displacement = static_cast<std::int32_t>(read32(memory.seen(rva) + 4));
    return memory.seen(rva) + zoom_clamp_size + displacement;
}

void lay_out_editor_code(game_memory& memory) {
    // A leaf function start: padding before it, code at it.
    memory.put(cursor_function_rva - 1, {0xCC, 0x55});
    for (const cursor_range_check& check : cursor_range_checks) {
        std::uint8_t bytes[cursor_check_size];
        cursor_check_bytes(check, game_cursor_cells, bytes);
        memory.put(check.rva, std::vector<std::uint8_t>(bytes, bytes + cursor_check_size));
    }

    memory.put(stream_function_rva, {0xC3});
    for (const stream_place& place : stream_places) {
        std::vector<std::uint8_t> load = le32(game_stream_bytes);
        load.insert(load.begin(), place.opcode);
        memory.put(place.rva, load);
        const std::uint32_t call = place.call_distance == 0 ? stream_first_call_rva : place.rva + place.call_distance;
        // A call's displacement counts from the end of its 5 bytes; for a function below the call
        // the unsigned subtraction wraps to the bytes of the negative distance.
        std::vector<std::uint8_t> bytes = le32(stream_function_rva - (call + 5));
        bytes.insert(bytes.begin(), 0xE8);
        memory.put(call, bytes);
    }

    std::uint32_t bits;
    std::memcpy(&bits, &game_zoom_far, 4);
    memory.put(zoom_far_rva, le32(bits));
    std::memcpy(&bits, &game_zoom_near, 4);
    memory.put(zoom_near_rva, le32(bits));
    for (const zoom_clamp& clamp : zoom_clamps) {
        std::vector<std::uint8_t> bytes(clamp.head, clamp.head + 4);
        // 8 is the 4 head bytes plus the 4 of the displacement, the end that clamp_operand counts
        // from.
        const std::vector<std::uint8_t> displacement = le32(clamp.operand_rva - (clamp.rva + 8));
        bytes.insert(bytes.end(), displacement.begin(), displacement.end());
        memory.put(clamp.rva, bytes);
    }
}

}  // namespace bf::test
