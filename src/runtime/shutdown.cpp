// The shutdown: stop the mod body, empty the services, remove the hooks, tell whether unloading is safe.
#include <exception>

#include "log/log.h"
#include "patch/hook_control.h"
#include "runtime/loader_interface.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"

namespace bf::runtime {

namespace {

constexpr DWORD start_thread_wait_ms = 5000;
constexpr std::uint32_t callback_wait_ms = 2000;

}  // namespace

std::int32_t shutdown_runtime() {
    runtime_state& rt = runtime();
    if (rt.shutdown_done.exchange(1) != 0) return 0;
    if (rt.stop_event) SetEvent(rt.stop_event);

    std::int32_t result = 0;
    if (rt.start_thread && WaitForSingleObject(rt.start_thread, start_thread_wait_ms) != WAIT_OBJECT_0) {
        log::mod_log("WARNING: bf_mod_start() does not end (5 s) - does the loop check bf::mod::sleep()?");
        result = 2;
    }
    if (rt.mod_started.load(std::memory_order_relaxed)) {
        try {
            bf_mod_stop();
        } catch (...) {
            log::mod_log("ERROR in bf_mod_stop()");
        }
    }
    clear_services();
    const std::uint64_t removed = patch::remove_all_hooks(callback_wait_ms);
    // A detour's replacement is not counted as a callback: a game thread below one, in the game's
    // original, returns into this module's code when the original returns.
    if (!patch::callbacks_idle() ||
        !patch::wait_for_threads_to_leave(rt.module, mod_thread_entry(), callback_wait_ms)) {
        log::mod_log("WARNING: a callback is still running - unloading would be unsafe.");
        result = 3;
    }
    rt.mod_started.exchange(0);
    log::mod_log("unloaded (%zu hooks removed)", static_cast<std::size_t>(removed));
    // The extra reference of the load goes back. The loader holds its own while it calls this, so
    // the module goes only with the loader's unload. While a callback may still run in the
    // module's code the reference stays, and the module with it until the process ends.
    if (result != 3 && rt.pinned.exchange(0) != 0) FreeLibrary(rt.module);
    return result;
}

}  // namespace bf::runtime
