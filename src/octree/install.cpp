// The install verifies every piece of game code the feature relies on before it changes anything,
// places the ten detours (the body set-up last, so that no body is registered before every other
// wrapper is in place), then opens the insert checks and widens the box checks. The removal undoes
// it in reverse order.
#include "octree/install.h"

#include <cstring>

#include <windows.h>

#include "log/log.h"
#include "octree/feature_state.h"
#include "octree/find_sampling.h"
#include "octree/placement.h"
#include "octree/registry.h"
#include "game/module.h"
#include "memory/memory.h"
#include "patch/code_bytes.h"
#include "patch/hooks.h"
#include "runtime/runtime.h"

namespace bf::mod {

octree_feature_state octree_feature;
std::uintptr_t sampled_module_base = 0;

namespace {

constexpr std::uint32_t largest_cells_per_octant = 1u << 20;

struct detour_row {
    std::uint32_t rva;
    void* wrapper;
    void** trampoline;
};
const detour_row detour_rows[] = {
    {octree_operations[operation_find].rva, reinterpret_cast<void*>(find_wrapper), &operation_hooks[operation_find].trampoline},
    {octree_operations[operation_insert].rva, reinterpret_cast<void*>(insert_wrapper), &operation_hooks[operation_insert].trampoline},
    {octree_operations[operation_remove].rva, reinterpret_cast<void*>(remove_wrapper), &operation_hooks[operation_remove].trampoline},
    {octree_operations[operation_clear].rva, reinterpret_cast<void*>(clear_wrapper), &operation_hooks[operation_clear].trampoline},
    {octree_operations[operation_bounds].rva, reinterpret_cast<void*>(bounds_wrapper), &operation_hooks[operation_bounds].trampoline},
    {octree_operations[operation_range].rva, reinterpret_cast<void*>(range_wrapper), &operation_hooks[operation_range].trampoline},
    {octree_operations[operation_whole].rva, reinterpret_cast<void*>(whole_wrapper), &operation_hooks[operation_whole].trampoline},
    {part_placement_rva, reinterpret_cast<void*>(placement_wrapper), &placement_trampoline},
    {body_teardown_rva, reinterpret_cast<void*>(body_teardown_wrapper), &body_teardown_trampoline},
    {body_setup_rva, reinterpret_cast<void*>(body_setup_wrapper), &body_setup_trampoline},
};
static_assert(sizeof(detour_rows) / sizeof(detour_rows[0]) == octree_detour_count);

bool bytes_at(std::uint32_t rva, const std::uint8_t* expected, std::size_t length) {
    const void* at = game_address(rva);
    return at != nullptr && memory_readable(at, length) && std::memcmp(at, expected, length) == 0;
}

// True when all the game code is as expected; else logs the first place that differs.
bool game_code_expected() {
    for (const tree_code_signature& signature : tree_code_signatures) {
        if (!bytes_at(signature.rva, signature.bytes, signature.length)) {
            mod_log("longreach: the tree code at %x is not the expected code - the vehicle octree is NOT enlarged.",
                    signature.rva);
            note_changed_place(signature.rva, "vehicle octree");
            return false;
        }
    }
    std::uint8_t game_check[insert_check_size];
    insert_check_bytes(game_part_limit, game_check);
    for (std::uint32_t rva : insert_check_rvas) {
        if (!bytes_at(rva, game_check, insert_check_size)) {
            mod_log("longreach: the insert check at %x is not the expected code - the vehicle octree is NOT enlarged.",
                    rva);
            note_changed_place(rva, "vehicle octree");
            return false;
        }
    }
    for (const box_check& check : box_checks) {
        const auto* at = static_cast<const std::uint8_t*>(game_address(check.rva));
        if (at == nullptr || !memory_readable(at, check.immediate_offset + 4u) ||
            std::memcmp(at, box_check_opcode, sizeof box_check_opcode) != 0) {
            mod_log("longreach: the box check at %x is not the expected code - the vehicle octree is NOT enlarged.",
                    check.rva);
            note_changed_place(check.rva, "vehicle octree");
            return false;
        }
        if (static_cast<std::int32_t>(get32(at + check.immediate_offset)) != check.game_value) {
            mod_log("longreach: the box check at %x is not %d - the vehicle octree is NOT enlarged.", check.rva,
                    check.game_value);
            note_changed_place(check.rva, "vehicle octree");
            return false;
        }
    }
    return true;
}

// Takes out the detours in place, the last placed first; one that cannot be taken out is passed over.
void remove_detours(large_octree_state& state) {
    for (std::size_t row = octree_detour_count; row-- > 0;) {
        void*& target = state.detour_targets[row];
        if (target == nullptr) continue;
        (void)remove_detour(target, detour_rows[row].wrapper);
        target = nullptr;
    }
}

// Each of these rewrites only the places that still hold `from` (a place someone else changed
// keeps their bytes) and answers the RVA of the first write that failed, 0 when none did.

std::uint32_t rewrite_insert_checks(std::int32_t from, std::int32_t to) {
    std::uint8_t old_bytes[insert_check_size], new_bytes[insert_check_size];
    insert_check_bytes(from, old_bytes);
    insert_check_bytes(to, new_bytes);
    for (std::uint32_t rva : insert_check_rvas) {
        if (!bytes_at(rva, old_bytes, insert_check_size)) continue;
        if (!write_code(game_address(rva), new_bytes, insert_check_size)) return rva;
    }
    return 0;
}

std::int32_t box_value(const box_check& check, std::int32_t cells) { return check.game_value < 0 ? -cells : cells; }

std::uint32_t rewrite_box_checks(std::int32_t from_cells, std::int32_t to_cells) {
    for (const box_check& check : box_checks) {
        auto* at = static_cast<std::uint8_t*>(game_address(check.rva));
        if (at == nullptr || !memory_readable(at, check.immediate_offset + 4u) ||
            std::memcmp(at, box_check_opcode, sizeof box_check_opcode) != 0 ||
            static_cast<std::int32_t>(get32(at + check.immediate_offset)) != box_value(check, from_cells))
            continue;
        std::uint8_t value[4];
        put32(value, static_cast<std::uint32_t>(box_value(check, to_cells)));
        if (!write_code(at + check.immediate_offset, value, sizeof value)) return check.rva;
    }
    return 0;
}

}  // namespace

void insert_check_bytes(std::int32_t limit, std::uint8_t (&bytes)[insert_check_size]) {
    bytes[0] = 0x05;
    put32(bytes + 1, static_cast<std::uint32_t>(limit));
    bytes[5] = 0x3D;
    put32(bytes + 6, static_cast<std::uint32_t>(2 * limit));
}

std::uint32_t cells_per_octant_for(std::int32_t limit) {
    std::uint32_t cells = game_cells_per_octant;
    while (static_cast<std::int64_t>(cells) < static_cast<std::int64_t>(limit) + 1 && cells < largest_cells_per_octant)
        cells *= 2;
    return cells;
}

bool install_large_octree(large_octree_state& state, std::int32_t cursor_limit, bool profile) {
    // The checks of the game's code, the detours and the writes in one hold: two copies of the
    // runtime never both find the code untouched and both change it.
    const code_lock_hold lock;
    if (!game_code_expected()) return false;

    const std::uint32_t cells = cells_per_octant_for(cursor_limit);
    octree_feature.cells_per_octant = cells;
    octree_feature.active.exchange(1);

    for (std::size_t row = 0; row < octree_detour_count; ++row) {
        void* target = game_address(detour_rows[row].rva);
        const hook_result placed = install_detour(target, detour_rows[row].wrapper, detour_rows[row].trampoline);
        if (!placed.ok()) {
            mod_log("longreach: %x could not be wrapped (%s) - the vehicle octree is NOT enlarged.",
                    detour_rows[row].rva, placed.text());
            octree_feature.active.exchange(0);
            remove_detours(state);
            return false;
        }
        state.detour_targets[row] = target;
    }

    std::uint32_t failed = rewrite_insert_checks(game_part_limit, cursor_limit);
    if (failed == 0) failed = rewrite_box_checks(game_cells_per_octant, static_cast<std::int32_t>(cells));
    if (failed != 0) {
        // Nothing half done: the checks written so far go back and the detours come out.
        static_cast<void>(rewrite_box_checks(static_cast<std::int32_t>(cells), game_cells_per_octant));
        static_cast<void>(rewrite_insert_checks(cursor_limit, game_part_limit));
        mod_log("longreach: writing at %x failed - the vehicle octree is NOT enlarged.", failed);
        octree_feature.active.exchange(0);
        remove_detours(state);
        return false;
    }
    state.insert_patched = true;
    octree_feature.cursor_limit = cursor_limit;
    state.box_patched = true;
    mod_log("longreach: vehicle bodies built from now on have an octree of %d cells per octant (the game: 256); "
            "parts up to +-%u cells. Bodies that already existed keep 256 - reload the world. EXPERIMENTAL (REPORT "
            "3.199).",
            static_cast<int>(cells), static_cast<unsigned>(cursor_limit));

    if (profile) {
        // The sample counters start again first, so that no find of this install counts on from the last.
        restart_find_sample_counters();
        sampled_module_base = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
        octree_feature.profile.exchange(1);
    }
    static_cast<void>(state.report.start(octree_report_thread));  // without it no totals are logged
    if (profile)
        mod_log("longreach: timing on ([workbench] profile = 1) - a summary follows each load or spawn (REPORT 3.204)");
    return true;
}

void remove_large_octree(large_octree_state& state) {
    state.report.stop(report_stop_wait_ms);
    octree_feature.profile.exchange(0);
    const std::uint32_t still_large = registry_live_count();
    const code_lock_hold lock;
    octree_feature.active.exchange(0);
    remove_detours(state);
    sampled_module_base = 0;

    // A write that fails keeps the mod's value at that place: nothing more can be done there.
    if (state.insert_patched) {
        static_cast<void>(rewrite_insert_checks(octree_feature.cursor_limit, game_part_limit));
        state.insert_patched = false;
    }
    if (state.box_patched) {
        static_cast<void>(rewrite_box_checks(static_cast<std::int32_t>(octree_feature.cells_per_octant),
                                             game_cells_per_octant));
        state.box_patched = false;
    }
    if (still_large != 0)
        mod_log("longreach: %u vehicle bodies still have the large octree - the game treats them as 256 now; leave "
                "the world before you go on.",
                still_large);
}

}  // namespace bf::mod
