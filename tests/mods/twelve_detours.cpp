// A test mod that starts in any host and places a detour on each of the twelve functions
// lr_target_0 to lr_target_11 that its host exports; each detour adds 1000 to the game's result.
// bf_mod_stop takes them out again, as a feature of the mod does.
#include <windows.h>

#include <array>
#include <cstdio>
#include <utility>

#include "log/log.h"
#include "patch/hooks.h"
#include "runtime/runtime.h"

extern "C" __declspec(dllexport) void bfmod_any_game() {}

namespace {

constexpr int count = 12;
void* targets[count];
void* slots[count];

template <int N>
std::uint64_t plus_thousand(std::uint64_t x) {
    return reinterpret_cast<std::uint64_t (*)(std::uint64_t)>(slots[N])(x) + 1000;
}

template <int... N>
constexpr std::array<void*, sizeof...(N)> detours(std::integer_sequence<int, N...>) {
    return {reinterpret_cast<void*>(&plus_thousand<N>)...};
}
const std::array<void*, count> replacements = detours(std::make_integer_sequence<int, count>{});

}  // namespace

void bf_mod_start() {
    HMODULE host = GetModuleHandleW(nullptr);
    int placed = 0;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "lr_target_%d", i);
        targets[i] = reinterpret_cast<void*>(GetProcAddress(host, name));
        const bf::patch::hook_result result = bf::patch::install_detour(targets[i], replacements[i], &slots[i]);
        if (result.ok())
            ++placed;
        else
            bf::log::mod_log("twelve_detours: %s not wrapped (%s)", name, result.text());
    }
    bf::log::mod_log("twelve_detours: %d detours in place", placed);
}

void bf_mod_stop() {
    for (int i = 0; i < count; ++i)
        if (targets[i]) (void)bf::patch::remove_detour(targets[i], replacements[i]);
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    return bf::runtime::entry_worker(module, reason, "twelve_detours");
}
