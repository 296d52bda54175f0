// A test mod that starts in the client stand-in and places a detour on the game's face pairing
// (face_build), whose wrapper calls the game's build through the trampoline and logs on the way
// in and after the build has returned into it. A build that hangs keeps a game thread below the
// wrapper for as long as its time limit.
#include <windows.h>

#include <atomic>

#include "game/module.h"
#include "log/log.h"
#include "patch/hooks.h"
#include "runtime/runtime.h"

namespace {

constexpr std::uint32_t face_build_rva = 0x489600;

using face_build_fn = void (*)(void* build);
void* target = nullptr;
void* original = nullptr;
std::atomic<std::uint32_t> returned{0};

void build_wrapper(void* build) {
    bf::log::mod_log("build_detour: in the game's build");
    reinterpret_cast<face_build_fn>(original)(build);
    // Work after the call, so that the call is not a jump and the game returns here.
    bf::log::mod_log("build_detour: the game's build returned (%u)", returned.fetch_add(1) + 1);
}

}  // namespace

void bf_mod_start() {
    target = bf::game::game_address(face_build_rva);
    const bf::patch::hook_result result =
        bf::patch::install_detour(target, reinterpret_cast<void*>(&build_wrapper), &original);
    if (result.ok())
        bf::log::mod_log("build_detour: wrapper in place");
    else
        bf::log::mod_log("build_detour: no wrapper (%s)", result.text());
}

void bf_mod_stop() {
    if (target) (void)bf::patch::remove_detour(target, reinterpret_cast<void*>(&build_wrapper));
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    return bf::runtime::entry_worker(module, reason, "build_detour");
}
