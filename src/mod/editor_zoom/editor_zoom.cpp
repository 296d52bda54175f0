// The editor zoom patch: a value of ours near the game, and the two -50 clamps pointed at it; and
// its row of the feature table, which reads zoom_max and logs what came of it.
#include "mod/editor_zoom/editor_zoom.h"

#include <cstring>
#include <optional>

#include <windows.h>

#include "game/module.h"
#include "log/log.h"
#include "memory/memory.h"
#include "memory/reach.h"
#include "mod/start_stop.h"
#include "patch/game_place.h"

namespace bf::mod {

namespace {

// The clamp's instruction with the displacement that reads operand; false when it cannot reach it.
bool clamp_bytes(const zoom_clamp& clamp, const void* operand, std::uint8_t (&bytes)[zoom_clamp_size]) {
    const auto* at = static_cast<const std::uint8_t*>(game::game_address(clamp.rva));
    if (at == nullptr) return false;
    const std::optional<std::int32_t> displacement = memory::rel32(at + zoom_clamp_size, operand);
    if (!displacement) return false;
    std::memcpy(bytes, clamp.head, sizeof clamp.head);
    std::memcpy(bytes + sizeof clamp.head, &*displacement, sizeof *displacement);
    return true;
}

bool clamp_reads(const zoom_clamp& clamp, const void* operand) {
    std::uint8_t bytes[zoom_clamp_size];
    return clamp_bytes(clamp, operand, bytes) &&
           patch::check_place(clamp.rva, bytes, zoom_clamp_size) == patch::place_result::holds;
}

// Whether the clamp may still read the operand: it does, or someone rewrote its instruction and
// what it reads cannot be told.
bool may_read(const zoom_clamp& clamp, const void* operand) {
    return patch::check_place(clamp.rva, clamp.head, sizeof clamp.head) != patch::place_result::holds ||
           clamp_reads(clamp, operand);
}

// The value's block goes back once no clamp may read it; a clamp that still might keeps it for
// the rest of the process.
void release_value(editor_zoom_state& state) {
    for (std::size_t i = 0; i < redirected_clamps; ++i)
        if (may_read(zoom_clamps[i], state.value)) return;
    VirtualFree(state.value, 0, MEM_RELEASE);
    state.value = nullptr;
}

// Points the clamp's displacement at operand, remembering the game's.
bool redirect(patch::code_patch& patch, const zoom_clamp& clamp, const void* operand) {
    std::uint8_t bytes[zoom_clamp_size];
    if (!clamp_bytes(clamp, operand, bytes)) return false;
    constexpr std::size_t head = sizeof clamp.head;
    auto* at = static_cast<std::uint8_t*>(game::game_address(clamp.rva)) + head;
    return patch.apply(at, bytes + head, zoom_clamp_size - head) == patch::place_result::holds;
}

// A block of one allocation granule, read-write, that clamp 1 reaches.
float* allocate_near_game() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::uintptr_t granularity = info.dwAllocationGranularity != 0 ? info.dwAllocationGranularity : 65536;
    const std::uintptr_t step = 16 * granularity;
    const memory::near_search search{reinterpret_cast<std::uintptr_t>(game::game_base()) + zoom_value_search_start,
                                     step, (zoom_value_search_length + step - 1) / step, false};
    const auto* clamp = static_cast<const std::uint8_t*>(game::game_address(zoom_clamps[0].rva));
    return static_cast<float*>(memory::allocate_near(search, clamp + zoom_clamp_size, granularity, PAGE_READWRITE));
}

}  // namespace

bool raise_zoom(editor_zoom_state& state, float metres) {
    const memory::code_lock_hold lock;  // the checks and the writes in one hold
    const patch::place_result far_limit = patch::check_place(zoom_far_rva, &game_zoom_far, sizeof game_zoom_far);
    const patch::place_result near_limit = patch::check_place(zoom_near_rva, &game_zoom_near, sizeof game_zoom_near);
    const auto missing = [](patch::place_result r) {
        return r == patch::place_result::no_address || r == patch::place_result::unreadable;
    };
    if (missing(far_limit) || missing(near_limit)) return false;
    if (far_limit != patch::place_result::holds || near_limit != patch::place_result::holds) {
        log::mod_log("longreach: the zoom constants are not -50 / -1 - the editor zoom is NOT changed.");
        game::note_changed_place(far_limit == patch::place_result::holds ? zoom_near_rva : zoom_far_rva, "editor zoom");
        return false;
    }
    for (const zoom_clamp& clamp : zoom_clamps) {
        if (!clamp_reads(clamp, game::game_address(clamp.operand_rva))) {
            log::mod_log("longreach: the zoom clamp at %x is not the expected code - the editor zoom is NOT changed.",
                         clamp.rva);
            game::note_changed_place(clamp.rva, "editor zoom");
            return false;
        }
    }
    state.value = allocate_near_game();
    if (state.value == nullptr) {
        log::mod_log("longreach: no memory near the game for the zoom value - the editor zoom is NOT changed.");
        return false;
    }
    // Stored before any clamp reads it.
    *state.value = -metres;
    bool redirected = redirect(state.clamps[0], zoom_clamps[0], state.value);
    if (redirected && !redirect(state.clamps[1], zoom_clamps[1], state.value)) {
        static_cast<void>(state.clamps[0].restore());  // never one clamp at ours and one at the game's
        redirected = false;
    }
    if (!redirected) {
        release_value(state);
        log::mod_log("longreach: writing the zoom clamp failed - the editor zoom is NOT changed.");
        return false;
    }
    state.applied = true;
    log::mod_log("longreach: the editor camera zooms out to %.0f m (the game: 50 m).", static_cast<double>(metres));
    return true;
}

void restore_zoom(editor_zoom_state& state) {
    if (!state.applied) return;
    const memory::code_lock_hold lock;
    for (std::size_t i = 0; i < redirected_clamps; ++i) {
        // A clamp someone else changed keeps their bytes.
        if (clamp_reads(zoom_clamps[i], state.value)) static_cast<void>(state.clamps[i].restore());
        state.clamps[i].forget();
    }
    release_value(state);
    state.applied = false;
}

namespace {

// The feature's started from the mod body's start to its stop; at namespace scope, not a
// function-local static (see base/compat.h).
editor_zoom_state started;

}  // namespace

bool set_up_editor_zoom(const mod_body&, std::int32_t metres) {
    if (metres <= game_zoom_metres) {
        log::mod_log("longreach: the editor zoom is left at 50 m (zoom_max = %d)", metres);
        return true;
    }
    const std::int32_t used = metres > max_zoom_metres ? max_zoom_metres : metres;
    if (used != metres) log::mod_log("longreach: zoom_max = %d is cut to %d m, the most the mod allows", metres, used);
    const bool raised = raise_zoom(started, static_cast<float>(used));
    log::mod_log("longreach status: editor zoom %s", raised ? "raised" : "NOT changed");
    return true;
}

void undo_editor_zoom() { restore_zoom(started); }

bool editor_zoom_applied() { return started.applied; }

}  // namespace bf::mod
