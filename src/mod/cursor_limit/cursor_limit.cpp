// The editor cursor limit patch: verify the three range checks, rewrite them, write them back;
// and its row of the feature table, which reads cursor_limit and logs what came of it.
#include "mod/cursor_limit/cursor_limit.h"

#include <iterator>

#include "game/module.h"
#include "log/log.h"
#include "memory/code_lock.h"
#include "mod/start_stop.h"
#include "patch/code_bytes.h"
#include "patch/game_place.h"

namespace bf::mod {

namespace {

constexpr std::size_t check_count = std::size(cursor_range_checks);

bool check_holds(const cursor_range_check& check, std::uint32_t cells) {
    std::uint8_t expected[cursor_check_size];
    cursor_check_bytes(check, cells, expected);
    return patch::check_place(check.rva, expected, cursor_check_size) == patch::place_result::holds;
}

// Puts the game's bytes back at every check written so far, the last first.
void write_game_checks(cursor_limit_state& state) {
    // The index is unsigned, so it is tested before it is decreased: the loop ends after index 0
    // instead of wrapping. It visits every check, including those a failed raise never reached.
    for (std::size_t i = check_count; i-- > 0;) static_cast<void>(state.checks[i].restore());
}

}  // namespace

// Both numbers in the bytes derive from the same cells and must change together: for 100 cells,
// 100 goes in at offset 2 and 200 at offset 7.
void cursor_check_bytes(const cursor_range_check& check, std::uint32_t cells,
                        std::uint8_t (&bytes)[cursor_check_size]) {
    bytes[0] = 0x8D;
    bytes[1] = check.modrm;
    patch::put32(bytes + 2, cells);
    bytes[6] = 0x3D;
    patch::put32(bytes + 7, 2 * cells);
}

// Works in two passes: every check and the function start are verified before the first write, so
// a mismatch leaves the code untouched. Only the second pass can fail halfway, and then it has to
// undo its own writes.
bool raise_cursor_limit(cursor_limit_state& state, std::uint32_t cells) {
    const memory::code_lock_hold lock;  // the checks and the writes in one hold
    for (const cursor_range_check& check : cursor_range_checks) {
        // Expecting the game's own cell count also means that a raised limit cannot be raised
        // again without a restore in between.
        if (!check_holds(check, game_cursor_cells)) {
            log::mod_log("longreach: the check at %x is not the expected code - the limit is NOT raised", check.rva);
            game::note_changed_place(check.rva, "cursor limit");
            return false;
        }
    }
    const void* function = game::game_address(cursor_function_rva);
    if (function == nullptr || !game::is_function_start(function)) {
        log::mod_log("longreach: 0x%x is not a function start - the limit is NOT raised", cursor_function_rva);
        return false;
    }
    for (std::size_t i = 0; i < check_count; ++i) {
        std::uint8_t bytes[cursor_check_size];
        cursor_check_bytes(cursor_range_checks[i], cells, bytes);
        if (state.checks[i].apply(game::game_address(cursor_range_checks[i].rva), bytes, cursor_check_size) !=
            patch::place_result::holds) {
            // If the apply at index 2 fails, indices 0 and 1 already carry the new limit;
            // restoring them keeps the checks from disagreeing with each other.
            write_game_checks(state);
            log::mod_log("longreach: writing at %x failed - the limit is NOT raised", cursor_range_checks[i].rva);
            return false;
        }
    }
    // Set only once all the checks are written, since a nonzero count is what lets
    // restore_cursor_limit act.
    state.applied_cells = cells;
    return true;
}

void restore_cursor_limit(cursor_limit_state& state) {
    if (state.applied_cells == 0) return;
    const memory::code_lock_hold lock;
    // Cleared before the outcome is known: whether the bytes are restored or left alone, the limit
    // no longer counts as applied, and a second call returns at once.
    state.applied_cells = 0;
    for (std::size_t i = 0; i < check_count; ++i) {
        // All checks are tested before any is restored, because stopping partway would leave some
        // with the game's limit and others with the raised one.
        if (state.checks[i].still_ours() != patch::place_result::holds) {
            // Someone else rewrote a check: leave all three as they are.
            log::mod_log("longreach: the check at %x is not ours any more - left as it is", cursor_range_checks[i].rva);
            for (patch::code_patch& check : state.checks) check.forget();
            return;
        }
    }
    write_game_checks(state);
    log::mod_log("longreach: the cursor limit is back to %u cells", game_cursor_cells);
}

namespace {

// The feature's started from the mod body's start to its stop; at namespace scope, not a
// function-local static (see base/compat.h).
cursor_limit_state started;

}  // namespace

bool set_up_cursor_limit(const mod_body&, std::int32_t limit) {
    // The comparison is signed, so zero and negative settings end here and never reach the cast to
    // unsigned below, where -1 would become a huge cell count.
    if (limit <= static_cast<std::int32_t>(game_cursor_cells)) {
        log::mod_log("longreach: off ([workbench] cursor_limit in settings.ini) - the game keeps its %u cell limit",
                     game_cursor_cells);
        log::mod_log("longreach status: off");
        return false;
    }
    std::uint32_t cells = static_cast<std::uint32_t>(limit);
    // A limit that is too large is cut rather than refused. The distance in the message is fixed
    // text, so it has to be changed along with max_cursor_cells.
    if (limit > static_cast<std::int32_t>(max_cursor_cells)) {
        log::mod_log(
            "longreach: cursor_limit = %d is cut to %u (+-127.75 m) - beyond it a second part tree of the game ends "
            "and spawning such a vehicle hangs (REPORT 3.206)",
            limit, max_cursor_cells);
        cells = max_cursor_cells;
    }
    // Every failure of the raise ends in this one status line; the line that raise_cursor_limit
    // logged just before it tells which step failed.
    if (!raise_cursor_limit(started, cells)) {
        log::mod_log("longreach status: failed: the game code is not the expected one");
        return false;
    }
    // The cursor reaches cells to either side of a middle cell: 100 cells give a side of 201 and,
    // at 0.25 m each, +-25.00 m.
    const std::uint32_t side = 2 * cells + 1;
    log::mod_log("longreach: the editor cursor now reaches %u cells (+-%.2f m) instead of %u (+-%.2f m), %u x %u cells",
                 cells, cells * 0.25, game_cursor_cells, game_cursor_cells * 0.25, side, side);
    log::mod_log(
        "longreach: the edit area of the tile still has to be that big - the game refuses to load a vehicle that does "
        "not fit into it (mods\\rvx\\build.js --scale)");
    return true;
}

void undo_cursor_limit() { restore_cursor_limit(started); }

// Turns false after a restore that left someone else's bytes in place too, so it tells what this
// feature still claims, not what the code holds.
bool cursor_limit_applied() { return started.applied_cells != 0; }

// The count after the cut to max_cursor_cells, which may be lower than the setting; 0 while no
// limit is applied.
std::uint32_t raised_cursor_cells() { return started.applied_cells; }

}  // namespace bf::mod
