// The editor zoom patch: a value of ours near the game, and the two -50 clamps pointed at it.
#include "mod/editor_zoom.h"

#include <cstring>

#include <windows.h>

#include "log/log.h"
#include "patch/module.h"

namespace bf::mod {

namespace {

float* zoom_value = nullptr;  // given back once no clamp can read it
bool applied = false;

constexpr std::int64_t lowest_displacement = -(std::int64_t{1} << 31) + 1;
constexpr std::int64_t highest_displacement = (std::int64_t{1} << 31) - 2;

// RIP-relative displacement from the clamp at `clamp` to `target`; false when out of reach.
bool displacement_to(const void* clamp, const void* target, std::int32_t& displacement) {
    const std::int64_t d = reinterpret_cast<std::intptr_t>(target) -
                           (reinterpret_cast<std::intptr_t>(clamp) + static_cast<std::int64_t>(zoom_clamp_size));
    if (d < lowest_displacement || d > highest_displacement) return false;
    displacement = static_cast<std::int32_t>(d);
    return true;
}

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
void release_value() {
    for (std::size_t i = 0; i < redirected_clamps; ++i)
        if (may_read(zoom_clamps[i], zoom_value)) return;
    VirtualFree(zoom_value, 0, MEM_RELEASE);
    zoom_value = nullptr;
}

bool redirect(const zoom_clamp& clamp, const void* operand) {
    auto* at = static_cast<std::uint8_t*>(game_address(clamp.rva));
    std::int32_t displacement;
    if (at == nullptr || !displacement_to(at, operand, displacement)) return false;
    return write_code(at + 4, &displacement, sizeof(displacement));
}

// A block of G read-write bytes that clamp 1 can reach, searched upwards from base + 256 MiB.
float* allocate_near_game() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::uintptr_t granularity = info.dwAllocationGranularity != 0 ? info.dwAllocationGranularity : 65536;
    const auto base = reinterpret_cast<std::uintptr_t>(game_base());
    const void* clamp = game_address(zoom_clamps[0].rva);
    for (std::uintptr_t a = base + 0x10000000; a < base + 0x60000000; a += 16 * granularity) {
        void* block = VirtualAlloc(reinterpret_cast<void*>(a), granularity, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (block == nullptr) continue;
        std::int32_t displacement;
        if (displacement_to(clamp, block, displacement)) return static_cast<float*>(block);
        VirtualFree(block, 0, MEM_RELEASE);
    }
    return nullptr;
}

}  // namespace

bool raise_zoom(float metres) {
    const auto* far_limit = static_cast<const float*>(game_address(zoom_far_rva));
    const auto* near_limit = static_cast<const float*>(game_address(zoom_near_rva));
    if (far_limit == nullptr || near_limit == nullptr || !memory_readable(far_limit, 4) ||
        !memory_readable(near_limit, 4))
        return false;
    if (!(*far_limit == game_zoom_far) || !(*near_limit == game_zoom_near)) {
        mod_log("longreach: the zoom constants are not -50 / -1 - the editor zoom is NOT changed.");
        return false;
    }
    for (const zoom_clamp& clamp : zoom_clamps) {
        if (!clamp_reads(clamp, game_address(clamp.operand_rva))) {
            mod_log("longreach: the zoom clamp at %x is not the expected code - the editor zoom is NOT changed.",
                    clamp.rva);
            return false;
        }
    }
    zoom_value = allocate_near_game();
    if (zoom_value == nullptr) {
        mod_log("longreach: no memory near the game for the zoom value - the editor zoom is NOT changed.");
        return false;
    }
    // Stored before any clamp reads it.
    *zoom_value = -metres;
    bool redirected = redirect(zoom_clamps[0], zoom_value);
    if (redirected && !redirect(zoom_clamps[1], zoom_value)) {
        redirect(zoom_clamps[0], far_limit);  // never one clamp at ours and one at the game's
        redirected = false;
    }
    if (!redirected) {
        release_value();
        mod_log("longreach: writing the zoom clamp failed - the editor zoom is NOT changed.");
        return false;
    }
    applied = true;
    mod_log("longreach: the editor camera zooms out to %.0f m (the game: 50 m).", static_cast<double>(metres));
    return true;
}

void restore_zoom() {
    if (!applied) return;
    const void* far_limit = game_address(zoom_far_rva);
    for (std::size_t i = 0; i < redirected_clamps; ++i) {
        // A clamp someone else changed keeps their bytes.
        if (clamp_reads(zoom_clamps[i], zoom_value)) redirect(zoom_clamps[i], far_limit);
    }
    release_value();
    applied = false;
}

}  // namespace bf::mod
