// The install verifies every piece of game code the feature relies on before it changes anything,
// places the ten detours (the body set-up last, so that no body is registered before every other
// wrapper is in place), then opens the insert checks and widens the box checks. The removal undoes
// it in reverse order.
#include "octree/install.h"

#include <atomic>
#include <iterator>

#include <windows.h>

#include "game/module.h"
#include "log/log.h"
#include "memory/memory.h"
#include "octree/feature_state.h"
#include "octree/find_sampling.h"
#include "octree/registry.h"
#include "octree/report.h"
#include "patch/code_bytes.h"
#include "patch/hooks.h"
#include "runtime/runtime.h"

namespace bf::octree {

namespace {

// The cap ends the doubling in cells_per_octant_for long before 32 bits overflow, and keeps both
// cells and -cells within a signed box check immediate.
constexpr std::uint32_t largest_cells_per_octant = 1u << 20;

const patch::detour_row detour_rows[] = {
    {octree_operations[operation_find].rva, reinterpret_cast<void*>(find_wrapper),
     &operation_hooks[operation_find].trampoline},
    {octree_operations[operation_insert].rva, reinterpret_cast<void*>(insert_wrapper),
     &operation_hooks[operation_insert].trampoline},
    {octree_operations[operation_remove].rva, reinterpret_cast<void*>(remove_wrapper),
     &operation_hooks[operation_remove].trampoline},
    {octree_operations[operation_clear].rva, reinterpret_cast<void*>(clear_wrapper),
     &operation_hooks[operation_clear].trampoline},
    {octree_operations[operation_bounds].rva, reinterpret_cast<void*>(bounds_wrapper),
     &operation_hooks[operation_bounds].trampoline},
    {octree_operations[operation_range].rva, reinterpret_cast<void*>(range_wrapper),
     &operation_hooks[operation_range].trampoline},
    {octree_operations[operation_whole].rva, reinterpret_cast<void*>(whole_wrapper),
     &operation_hooks[operation_whole].trampoline},
    {part_placement_rva, reinterpret_cast<void*>(placement_wrapper), &placement_trampoline},
    {body_teardown_rva, reinterpret_cast<void*>(body_teardown_wrapper), &body_teardown_trampoline},
    {body_setup_rva, reinterpret_cast<void*>(body_setup_wrapper), &body_setup_trampoline},
};
static_assert(sizeof(detour_rows) / sizeof(detour_rows[0]) == octree_detour_count);

// Where a box check's immediate lies (null when the game has no such place).
std::uint8_t* immediate_of(const box_check& check) {
    auto* at = static_cast<std::uint8_t*>(game::game_address(check.rva));
    return at != nullptr ? at + check.immediate_offset : nullptr;
}

// True when all the game code is as expected; else logs the first place that differs.
bool game_code_expected() {
    for (const patch::code_place& signature : tree_code_signatures) {
        if (check_place(signature) != patch::place_result::holds) {
            log::mod_log(
                "longreach: the tree code at %x is not the expected code - the vehicle octree is NOT enlarged.",
                signature.rva);
            game::note_changed_place(signature.rva, "vehicle octree");
            return false;
        }
    }
    std::uint8_t game_check[insert_check_size];
    insert_check_bytes(game_part_limit, game_check);
    for (std::uint32_t rva : insert_check_rvas) {
        if (patch::check_place(rva, game_check, insert_check_size) != patch::place_result::holds) {
            log::mod_log(
                "longreach: the insert check at %x is not the expected code - the vehicle octree is NOT enlarged.",
                rva);
            game::note_changed_place(rva, "vehicle octree");
            return false;
        }
    }
    for (const box_check& check : box_checks) {
        if (patch::check_place(check.rva, box_check_opcode, sizeof box_check_opcode) != patch::place_result::holds ||
            !memory::memory_readable(game::game_address(check.rva), check.immediate_offset + 4u)) {
            log::mod_log(
                "longreach: the box check at %x is not the expected code - the vehicle octree is NOT enlarged.",
                check.rva);
            game::note_changed_place(check.rva, "vehicle octree");
            return false;
        }
        if (static_cast<std::int32_t>(patch::get32(immediate_of(check))) != check.game_value) {
            log::mod_log("longreach: the box check at %x is not %d - the vehicle octree is NOT enlarged.", check.rva,
                         check.game_value);
            game::note_changed_place(check.rva, "vehicle octree");
            return false;
        }
    }
    return true;
}

std::int32_t box_value(const box_check& check, std::int32_t cells) { return check.game_value < 0 ? -cells : cells; }

// Opens the insert checks to the cursor limit and widens the box checks to cells; the RVA of the
// first write that failed, 0 when none did.
std::uint32_t write_checks(large_octree_state& state, std::int32_t cursor_limit, std::int32_t cells) {
    std::uint8_t bytes[insert_check_size];
    insert_check_bytes(cursor_limit, bytes);
    for (std::size_t i = 0; i < std::size(insert_check_rvas); ++i) {
        if (state.insert_checks[i].apply(game::game_address(insert_check_rvas[i]), bytes, insert_check_size) !=
            patch::place_result::holds)
            return insert_check_rvas[i];
    }
    for (std::size_t i = 0; i < std::size(box_checks); ++i) {
        std::uint8_t value[4];
        patch::put32(value, static_cast<std::uint32_t>(box_value(box_checks[i], cells)));
        if (state.box_checks[i].apply(immediate_of(box_checks[i]), value, sizeof value) != patch::place_result::holds)
            return box_checks[i].rva;
    }
    return 0;
}

// Writes the game's checks back, the box checks first, where they still hold the mod's values (a
// place someone else changed keeps their bytes; a box check whose instruction they rewrote too). A
// write that fails keeps the mod's value at that place: nothing more can be done there.
void write_game_checks(large_octree_state& state) {
    for (std::size_t i = std::size(box_checks); i-- > 0;) {
        if (patch::check_place(box_checks[i].rva, box_check_opcode, sizeof box_check_opcode) ==
            patch::place_result::holds)
            static_cast<void>(state.box_checks[i].restore());
        state.box_checks[i].forget();
    }
    for (std::size_t i = std::size(insert_check_rvas); i-- > 0;) static_cast<void>(state.insert_checks[i].restore());
}

}  // namespace

void insert_check_bytes(std::int32_t limit, std::uint8_t (&bytes)[insert_check_size]) {
    bytes[0] = 0x05;
    patch::put32(bytes + 1, static_cast<std::uint32_t>(limit));
    bytes[5] = 0x3D;
    patch::put32(bytes + 6, static_cast<std::uint32_t>(2 * limit));
}

std::uint32_t cells_per_octant_for(std::int32_t limit) {
    std::uint32_t cells = game_cells_per_octant;
    // The cell count must exceed the limit: 255 keeps 256, 256 needs 512, and 1000 gives 1024. The
    // sum is taken in 64 bits so that the largest int32 limit does not overflow.
    while (static_cast<std::int64_t>(cells) < static_cast<std::int64_t>(limit) + 1 && cells < largest_cells_per_octant)
        cells *= 2;
    return cells;
}

bool install_large_octree(large_octree_state& state, std::int32_t cursor_limit, bool profile) {
    // The checks of the game's code, the detours and the writes in one hold: two copies of the
    // runtime never both find the code untouched and both change it.
    const memory::code_lock_hold lock;
    if (!game_code_expected()) return false;

    const std::uint32_t cells = cells_per_octant_for(cursor_limit);
    octree_feature.cells_per_octant = cells;
    octree_feature.active.exchange(1);

    const patch::detour_set_result placed = install_detours(detour_rows, state.detour_targets);
    if (!placed.ok()) {
        log::mod_log("longreach: %x could not be wrapped (%s) - the vehicle octree is NOT enlarged.", placed.rva,
                     placed.hook.text());
        octree_feature.active.exchange(0);
        return false;
    }

    const std::uint32_t failed = write_checks(state, cursor_limit, static_cast<std::int32_t>(cells));
    if (failed != 0) {
        // Nothing half done: the checks written so far go back and the detours come out.
        write_game_checks(state);
        log::mod_log("longreach: writing at %x failed - the vehicle octree is NOT enlarged.", failed);
        octree_feature.active.exchange(0);
        static_cast<void>(patch::remove_detours(detour_rows, state.detour_targets));
        return false;
    }
    octree_feature.cursor_limit = cursor_limit;
    log::mod_log(
        "longreach: vehicle bodies built from now on have an octree of %d cells per octant (the game: 256); "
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
        log::mod_log(
            "longreach: timing on ([workbench] profile = 1) - a summary follows each load or spawn (REPORT 3.204)");
    return true;
}

void* game_octree_find() {
    void* const trampoline =
        std::atomic_ref<void*>(operation_hooks[operation_find].trampoline).load(std::memory_order_acquire);
    return trampoline != nullptr ? trampoline : game::game_address(octree_operations[operation_find].rva);
}

void remove_large_octree(large_octree_state& state) {
    state.report.stop(report_stop_wait_ms);
    octree_feature.profile.exchange(0);
    const std::uint32_t still_large = registry_live_count();
    const memory::code_lock_hold lock;
    octree_feature.active.exchange(0);
    // A detour that cannot be taken out stays: nothing more can be done there.
    static_cast<void>(patch::remove_detours(detour_rows, state.detour_targets));
    sampled_module_base = 0;
    write_game_checks(state);
    if (still_large != 0)
        log::mod_log(
            "longreach: %u vehicle bodies still have the large octree - the game treats them as 256 now; leave "
            "the world before you go on.",
            still_large);
}

}  // namespace bf::octree
