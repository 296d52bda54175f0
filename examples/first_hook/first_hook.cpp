// first_hook.dll: the README's "Your first hook". An entry callback on the editor's part_find
// counts its calls and keeps the cell that the last one asked for, read from the hook context;
// the stop takes the callback out and logs what it saw.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "bfmod.h"

namespace {

// part_find(body, cell), a client RVA: game_address translates it on the dedicated server. The
// runtime starts this mod only on the game build of its mapping, where this is that function.
constexpr std::uint32_t part_find_rva = 0x8d3a80;

std::atomic<std::uint64_t> calls{0};
std::atomic<std::int32_t> last_cell[3] = {};
void* hooked_place = nullptr;  // while the callback is in place

// On the game's thread, before part_find's own code, which then runs as it would have. It
// allocates nothing, logs nothing, and leaves the call's arguments as they are.
void on_part_find(std::uint64_t /*body*/, std::uint64_t /*user_value*/) {
    calls.fetch_add(1, std::memory_order_relaxed);
    const bf::mod::hook_registers* call = bf::mod::hook_context();
    const auto* cell = reinterpret_cast<const std::int32_t*>(call->rdx);  // the second argument
    if (cell == nullptr) return;
    for (int axis = 0; axis < 3; ++axis) last_cell[axis].store(cell[axis], std::memory_order_relaxed);
}

}  // namespace

void bf_mod_start() {
    void* place = bf::mod::game_address(part_find_rva);
    if (place == nullptr) {
        bf::mod::set_status(2, "not started: no part_find in this game");
        return;
    }
    const bf::mod::hook_result hooked = bf::mod::install_entry_callback(place, on_part_find, 0);
    if (!hooked.ok()) {
        bf::mod::mod_log("first_hook: part_find not hooked: %s", hooked.text());
        bf::mod::set_status(2, "not started: part_find not hooked (%s)", hooked.text());
        return;
    }
    hooked_place = place;
    bf::mod::mod_log("first_hook: watching part_find");
}

void bf_mod_stop() {
    if (hooked_place == nullptr) return;
    const bf::mod::hook_result removed = bf::mod::remove_entry_callback(hooked_place, on_part_find, 0);
    bf::mod::mod_log("first_hook: %llu calls of part_find, the last one at cell %d %d %d; callback %s",
                     static_cast<unsigned long long>(calls.load()), last_cell[0].load(), last_cell[1].load(),
                     last_cell[2].load(), removed.ok() ? "removed" : removed.text());
    hooked_place = nullptr;
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    return bf::mod::entry_worker(module, reason, "first_hook");
}
