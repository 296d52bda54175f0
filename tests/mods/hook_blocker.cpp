// A test mod that starts in any host and puts an entry callback on the host's exported function
// lr_push_sub; the callback signals the named event "hook_blocker_entered" and then does not return
// until "hook_blocker_release" is set, so that the shutdown finds it still running.
#include <windows.h>

#include "log/log.h"
#include "patch/hooks.h"
#include "runtime/runtime.h"

extern "C" __declspec(dllexport) void bfmod_any_game() {}

namespace {

void hold_the_call(std::uint64_t, std::uint64_t) {
    HANDLE entered = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"hook_blocker_entered");
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, L"hook_blocker_release");
    if (entered) SetEvent(entered);
    if (release) WaitForSingleObject(release, INFINITE);
    if (entered) CloseHandle(entered);
    if (release) CloseHandle(release);
}

}  // namespace

void bf_mod_start() {
    void* target = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "lr_push_sub"));
    const bf::patch::hook_result result = bf::patch::install_entry_callback(target, hold_the_call, 0);
    if (result.ok())
        bf::log::mod_log("hook_blocker: callback in place");
    else
        bf::log::mod_log("hook_blocker: no callback (%u, %s)", result.status(), result.text());
}

void bf_mod_stop() {}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    return bf::runtime::entry_worker(module, reason, "hook_blocker");
}
