// The editor cursor limit patch: verify the three range checks, rewrite them, write them back.
#include "mod/cursor_limit.h"

#include <cstring>

#include "game/module.h"
#include "log/log.h"
#include "memory/memory.h"
#include "patch/code_bytes.h"

namespace bf::mod {

namespace {

// True when the check's address is known, readable and holds exactly the bytes for cells.
bool check_holds(const cursor_range_check& check, std::uint32_t cells) {
    const void* at = game_address(check.rva);
    if (at == nullptr || !memory_readable(at, cursor_check_size)) return false;
    std::uint8_t expected[cursor_check_size];
    cursor_check_bytes(check, cells, expected);
    return std::memcmp(at, expected, cursor_check_size) == 0;
}

// Puts the game's bytes back at every check before `end`; a write that cannot be done is passed over.
void write_game_checks(std::size_t end) {
    for (std::size_t i = 0; i < end; ++i) {
        void* at = game_address(cursor_range_checks[i].rva);
        if (at == nullptr) continue;
        std::uint8_t bytes[cursor_check_size];
        cursor_check_bytes(cursor_range_checks[i], game_cursor_cells, bytes);
        write_code(at, bytes, cursor_check_size);
    }
}

}  // namespace

void cursor_check_bytes(const cursor_range_check& check, std::uint32_t cells,
                        std::uint8_t (&bytes)[cursor_check_size]) {
    bytes[0] = 0x8D;
    bytes[1] = check.modrm;
    put32(bytes + 2, cells);
    bytes[6] = 0x3D;
    put32(bytes + 7, 2 * cells);
}

bool raise_cursor_limit(cursor_limit_state& state, std::uint32_t cells) {
    const code_lock_hold lock;  // the checks and the writes in one hold
    for (const cursor_range_check& check : cursor_range_checks) {
        if (!check_holds(check, game_cursor_cells)) {
            mod_log("longreach: the check at %x is not the expected code - the limit is NOT raised", check.rva);
            note_changed_place(check.rva, "cursor limit");
            return false;
        }
    }
    const void* function = game_address(cursor_function_rva);
    if (function == nullptr || !is_function_start(function)) {
        mod_log("longreach: 0x%x is not a function start - the limit is NOT raised", cursor_function_rva);
        return false;
    }
    constexpr std::size_t count = sizeof(cursor_range_checks) / sizeof(cursor_range_checks[0]);
    for (std::size_t i = 0; i < count; ++i) {
        void* at = game_address(cursor_range_checks[i].rva);
        std::uint8_t bytes[cursor_check_size];
        cursor_check_bytes(cursor_range_checks[i], cells, bytes);
        if (at == nullptr || !write_code(at, bytes, cursor_check_size)) {
            write_game_checks(i);
            mod_log("longreach: writing at %x failed - the limit is NOT raised", cursor_range_checks[i].rva);
            return false;
        }
    }
    state.applied_cells = cells;
    return true;
}

void restore_cursor_limit(cursor_limit_state& state) {
    if (state.applied_cells == 0) return;
    const code_lock_hold lock;
    for (const cursor_range_check& check : cursor_range_checks) {
        if (!check_holds(check, state.applied_cells)) {
            // Someone else rewrote a check: leave all three as they are.
            mod_log("longreach: the check at %x is not ours any more - left as it is", check.rva);
            state.applied_cells = 0;
            return;
        }
    }
    write_game_checks(sizeof(cursor_range_checks) / sizeof(cursor_range_checks[0]));
    mod_log("longreach: the cursor limit is back to %u cells", game_cursor_cells);
    state.applied_cells = 0;
}

}  // namespace bf::mod
