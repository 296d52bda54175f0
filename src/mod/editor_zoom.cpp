// The editor zoom patch: a value of ours near the game, and the two -50 clamps pointed at it.
#include "mod/editor_zoom.h"

#include <cstring>
#include <optional>

#include <windows.h>

#include "game/module.h"
#include "log/log.h"
#include "memory/memory.h"
#include "memory/reach.h"

namespace bf::mod {

namespace {

bool clamp_reads(const zoom_clamp& clamp, const void* operand) {
    const auto* at = static_cast<const std::uint8_t*>(game_address(clamp.rva));
    if (at == nullptr || !memory_readable(at, zoom_clamp_size) || std::memcmp(at, clamp.head, 4) != 0)
        return false;
    std::int32_t displacement;
    std::memcpy(&displacement, at + 4, 4);
    return at + zoom_clamp_size + displacement == operand;
}

// Whether the clamp may still read the operand: it does, or someone rewrote its instruction and
// what it reads cannot be told.
bool may_read(const zoom_clamp& clamp, const void* operand) {
    const auto* at = static_cast<const std::uint8_t*>(game_address(clamp.rva));
    if (at == nullptr || !memory_readable(at, zoom_clamp_size)) return true;
    if (std::memcmp(at, clamp.head, 4) != 0) return true;
    std::int32_t displacement;
    std::memcpy(&displacement, at + 4, 4);
    return at + zoom_clamp_size + displacement == operand;
}

// The value's block goes back once no clamp may read it; a clamp that still might keeps it for
// the rest of the process.
void release_value(editor_zoom_state& state) {
    for (std::size_t i = 0; i < redirected_clamps; ++i)
        if (may_read(zoom_clamps[i], state.value)) return;
    VirtualFree(state.value, 0, MEM_RELEASE);
    state.value = nullptr;
}

bool redirect(const zoom_clamp& clamp, const void* operand) {
    auto* at = static_cast<std::uint8_t*>(game_address(clamp.rva));
    if (at == nullptr) return false;
    const std::optional<std::int32_t> displacement = rel32(at + zoom_clamp_size, operand);
    return displacement && write_code(at + 4, &*displacement, sizeof(*displacement));
}

// A block of one allocation granule, read-write, that clamp 1 reaches.
float* allocate_near_game() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::uintptr_t granularity = info.dwAllocationGranularity != 0 ? info.dwAllocationGranularity : 65536;
    const std::uintptr_t step = 16 * granularity;
    const near_search search{reinterpret_cast<std::uintptr_t>(game_base()) + zoom_value_search_start, step,
                             (zoom_value_search_length + step - 1) / step, false};
    const auto* clamp = static_cast<const std::uint8_t*>(game_address(zoom_clamps[0].rva));
    return static_cast<float*>(allocate_near(search, clamp + zoom_clamp_size, granularity, PAGE_READWRITE));
}

}  // namespace

bool raise_zoom(editor_zoom_state& state, float metres) {
    const code_lock_hold lock;  // the checks and the writes in one hold
    const auto* far_limit = static_cast<const float*>(game_address(zoom_far_rva));
    const auto* near_limit = static_cast<const float*>(game_address(zoom_near_rva));
    if (far_limit == nullptr || near_limit == nullptr || !memory_readable(far_limit, 4) ||
        !memory_readable(near_limit, 4))
        return false;
    if (!(*far_limit == game_zoom_far) || !(*near_limit == game_zoom_near)) {
        mod_log("longreach: the zoom constants are not -50 / -1 - the editor zoom is NOT changed.");
        note_changed_place(*far_limit == game_zoom_far ? zoom_near_rva : zoom_far_rva, "editor zoom");
        return false;
    }
    for (const zoom_clamp& clamp : zoom_clamps) {
        if (!clamp_reads(clamp, game_address(clamp.operand_rva))) {
            mod_log("longreach: the zoom clamp at %x is not the expected code - the editor zoom is NOT changed.",
                    clamp.rva);
            note_changed_place(clamp.rva, "editor zoom");
            return false;
        }
    }
    state.value = allocate_near_game();
    if (state.value == nullptr) {
        mod_log("longreach: no memory near the game for the zoom value - the editor zoom is NOT changed.");
        return false;
    }
    // Stored before any clamp reads it.
    *state.value = -metres;
    bool redirected = redirect(zoom_clamps[0], state.value);
    if (redirected && !redirect(zoom_clamps[1], state.value)) {
        redirect(zoom_clamps[0], far_limit);  // never one clamp at ours and one at the game's
        redirected = false;
    }
    if (!redirected) {
        release_value(state);
        mod_log("longreach: writing the zoom clamp failed - the editor zoom is NOT changed.");
        return false;
    }
    state.applied = true;
    mod_log("longreach: the editor camera zooms out to %.0f m (the game: 50 m).", static_cast<double>(metres));
    return true;
}

void restore_zoom(editor_zoom_state& state) {
    if (!state.applied) return;
    const code_lock_hold lock;
    const void* far_limit = game_address(zoom_far_rva);
    for (std::size_t i = 0; i < redirected_clamps; ++i) {
        // A clamp someone else changed keeps their bytes.
        if (clamp_reads(zoom_clamps[i], state.value)) redirect(zoom_clamps[i], far_limit);
    }
    release_value(state);
    state.applied = false;
}

}  // namespace bf::mod
