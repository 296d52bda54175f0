// The byte stream size patch: verify the 14 places and their calls, rewrite the size, write it back;
// and its row of the feature table, which reads stream_mib and logs what came of it.
#include "mod/stream_size/stream_size.h"

#include "game/module.h"
#include "log/log.h"
#include "memory/code_lock.h"
#include "mod/start_stop.h"
#include "patch/code_bytes.h"
#include "patch/game_place.h"

namespace bf::mod {

namespace {

// The place loads `size` and its call still reaches the stream function.
bool place_holds(const stream_place& place, std::uint32_t size) {
    std::uint8_t load[5] = {place.opcode};
    patch::put32(load + 1, size);
    if (patch::check_place(place.rva, load, sizeof load) != patch::place_result::holds) return false;
    const void* call = place.call_distance == 0
                           ? game::game_address(stream_first_call_rva)
                           : static_cast<const std::uint8_t*>(game::game_address(place.rva)) + place.call_distance;
    return patch::check_call(call, game::game_address(stream_function_rva)) == patch::place_result::holds;
}

}  // namespace

std::uint32_t raise_stream_size(stream_size_state& state, std::uint32_t mib) {
    const memory::code_lock_hold lock;  // the checks and the writes in one hold
    for (const stream_place& place : stream_places) {
        if (!place_holds(place, game_stream_bytes)) {
            log::mod_log(
                "longreach: the stream at %x is not the expected code - the 15 MiB limit of a vehicle is NOT raised",
                place.rva);
            game::note_changed_place(place.rva, "byte stream size");
            return 0;
        }
    }
    const std::uint32_t size = mib << 20;
    std::uint8_t bytes[4];
    patch::put32(bytes, size);
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < stream_place_count; ++i) {
        auto* at = static_cast<std::uint8_t*>(game::game_address(stream_places[i].rva)) + 1;
        if (state.sizes[i].apply(at, bytes, sizeof bytes) == patch::place_result::holds) ++count;
    }
    if (count == 0) {
        // Not one place took the size: the game is as it was, and the log says so.
        log::mod_log("longreach: writing at %x failed - the 15 MiB limit of a vehicle is NOT raised",
                     stream_places[0].rva);
        return 0;
    }
    state.applied_bytes = size;
    log::mod_log(
        "longreach: the game's byte streams hold %u MiB instead of 15 (%u places) - big vehicles keep their last "
        "placed blocks (REPORT 3.224)",
        mib, count);
    return count;
}

void restore_stream_size(stream_size_state& state) {
    if (state.applied_bytes == 0) return;
    const memory::code_lock_hold lock;
    for (std::size_t i = 0; i < stream_place_count; ++i) {
        // A place someone else changed keeps their bytes.
        if (state.sizes[i].applied() && place_holds(stream_places[i], state.applied_bytes))
            static_cast<void>(state.sizes[i].restore());
        state.sizes[i].forget();
    }
    state.applied_bytes = 0;
}

namespace {

// The feature's started from the mod body's start to its stop; at namespace scope, not a
// function-local static (see base/compat.h).
stream_size_state started;

}  // namespace

bool set_up_stream_size(const mod_body&, std::int32_t mib) {
    if (mib <= static_cast<std::int32_t>(game_stream_mib)) {
        log::mod_log("longreach: the byte streams stay at the game's 15 MiB (stream_mib = %d)", mib);
        return true;
    }
    const std::uint32_t used = mib > static_cast<std::int32_t>(max_stream_mib) ? max_stream_mib
                                                                               : static_cast<std::uint32_t>(mib);
    if (used != static_cast<std::uint32_t>(mib))
        log::mod_log("longreach: stream_mib = %d is cut to %u MiB, the most the mod allows", mib, used);
    const bool raised = raise_stream_size(started, used) != 0;
    log::mod_log("longreach status: vehicle stream %s", raised ? "raised" : "NOT changed");
    return true;
}

void undo_stream_size() { restore_stream_size(started); }

bool stream_size_applied() { return started.applied_bytes != 0; }

}  // namespace bf::mod
