// The byte stream size patch: verify the 14 places and their calls, rewrite the size, write it back.
#include "mod/stream_size.h"

#include <cstring>

#include "game/module.h"
#include "log/log.h"
#include "memory/memory.h"
#include "patch/code_bytes.h"

namespace bf::mod {

namespace {

// The place loads `size` and its call still reaches the stream function.
bool place_holds(const stream_place& place, std::uint32_t size) {
    // The load is five bytes, the opcode and a 32-bit size, so null and readability are tested
    // before any of them is read.
    const auto* at = static_cast<const std::uint8_t*>(game_address(place.rva));
    if (at == nullptr || !memory_readable(at, 5) || at[0] != place.opcode || get32(at + 1) != size)
        return false;
    const auto* call = place.call_distance == 0
                           ? static_cast<const std::uint8_t*>(game_address(stream_first_call_rva))
                           : at + place.call_distance;
    if (call == nullptr || !memory_readable(call, 5) || call[0] != 0xE8) return false;
    // The displacement of an E8 call is signed and counts from the end of its five bytes, hence
    // call + 5 below.
    const auto displacement = static_cast<std::int32_t>(get32(call + 1));
    const void* target = game_address(stream_function_rva);
    return target != nullptr && call + 5 + displacement == target;
}

bool write_size(const stream_place& place, std::uint32_t size) {
    auto* at = static_cast<std::uint8_t*>(game_address(place.rva));
    std::uint8_t bytes[4];
    put32(bytes, size);
    // Only the four bytes after the opcode change, so the instruction keeps its register and
    // length.
    return at != nullptr && write_code(at + 1, bytes, sizeof(bytes));
}

}  // namespace

// Works in two passes: every place must still hold the game's size before the first write, so a
// mismatch returns 0 with the code untouched.
std::uint32_t raise_stream_size(stream_size_state& state, std::uint32_t mib) {
    const code_lock_hold lock;  // the checks and the writes in one hold
    for (const stream_place& place : stream_places) {
        if (!place_holds(place, game_stream_bytes)) {
            mod_log("longreach: the stream at %x is not the expected code - the 15 MiB limit of a vehicle is NOT raised",
                    place.rva);
            note_changed_place(place.rva, "byte stream size");
            return 0;
        }
    }
    // MiB to bytes: 64 becomes 0x04000000; from 4096 on the bits would leave the 32-bit value.
    const std::uint32_t size = mib << 20;
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < stream_place_count; ++i) {
        // A refused write is passed over without undoing the others; its flag stays unset, so the
        // restore skips that place.
        if (write_size(stream_places[i], size)) {
            state.place_written[i] = true;
            ++count;
        }
    }
    state.applied_bytes = size;
    mod_log("longreach: the game's byte streams hold %u MiB instead of 15 (%u places) - big vehicles keep their last placed blocks (REPORT 3.224)",
            mib, count);
    return count;
}

void restore_stream_size(stream_size_state& state) {
    // Zero means nothing to undo, which also makes a second call harmless.
    if (state.applied_bytes == 0) return;
    const code_lock_hold lock;
    for (std::size_t i = 0; i < stream_place_count; ++i) {
        if (!state.place_written[i]) continue;
        state.place_written[i] = false;
        // A place someone else changed keeps their bytes.
        if (place_holds(stream_places[i], state.applied_bytes)) write_size(stream_places[i], game_stream_bytes);
    }
    // Cleared only after the loop, because place_holds compares each place with it.
    state.applied_bytes = 0;
}

}  // namespace bf::mod
