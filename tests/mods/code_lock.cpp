// A test mod that makes the page of one game place read-only (no longer executable) while it runs,
// so that a later mod's hook there cannot be placed although the bytes are the game's. The place
// is the client RVA in CODE_LOCK_RVA (hexadecimal, read from the process environment); the stop
// gives the page its protection back.
#include <windows.h>

#include <cstdlib>

#include "log/log.h"
#include "game/module.h"
#include "runtime/runtime.h"

namespace {

void* locked = nullptr;
DWORD old_protection = 0;

}  // namespace

void bf_mod_start() {
    char value[16] = {};
    const DWORD n = GetEnvironmentVariableA("CODE_LOCK_RVA", value, sizeof value);
    const auto rva = static_cast<std::uint32_t>(n && n < sizeof value ? std::strtoul(value, nullptr, 16) : 0);
    void* at = rva ? bf::game::game_address(rva) : nullptr;
    if (at && VirtualProtect(at, 1, PAGE_READONLY, &old_protection)) {
        locked = at;
        bf::log::mod_log("code_lock: %x read-only", rva);
    } else {
        bf::log::mod_log("code_lock: nothing locked");
    }
}

void bf_mod_stop() {
    DWORD ignored = 0;
    if (locked) VirtualProtect(locked, 1, old_protection, &ignored);
    locked = nullptr;
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    return bf::runtime::entry_worker(module, reason, "code_lock");
}
