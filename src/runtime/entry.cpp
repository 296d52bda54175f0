// The module entry worker and the start thread: console, log name, game check, then the mod body.
#include <exception>
#include <string>

#include "base/compat.h"
#include "game/mapping.h"
#include "game/module.h"
#include "game/verify.h"
#include "log/console.h"
#include "log/log.h"
#include "log/log_writer.h"
#include "patch/hook_control.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"

namespace bf::runtime {

namespace {

constexpr char console_title[] = "Brinefold Mods";

// The exports live in a static library; referring to them here brings them into every module
// that has the entry worker.
BF_USED const void* const kept_exports[] = {
    reinterpret_cast<const void*>(&bfmod_name), reinterpret_cast<const void*>(&bfmod_status),
    reinterpret_cast<const void*>(&bfmod_service), reinterpret_cast<const void*>(&bfmod_shutdown)};

// Whether this detach is part of the process's end (not a FreeLibrary). Looked up at load, not
// under a dying process.
using shutdown_query = BOOLEAN(WINAPI*)();
shutdown_query ending_query = nullptr;

bool process_ending() { return ending_query && ending_query(); }

// At namespace scope, not a function-local static (see base/compat.h).
runtime_state module_runtime;

// Given back when the module is freed while the process lives on.
void release_module_resources(runtime_state& rt) {
    log::remove_console_handler();
    log::release_log_handles();
    if (rt.stop_event) CloseHandle(rt.stop_event);
    if (rt.start_thread) CloseHandle(rt.start_thread);
    rt.stop_event = nullptr;
    rt.start_thread = nullptr;
    free_runtime_pools();
}

// Logs the refusal and sets the status; false when the mod is not to be started.
bool check_game(runtime_state& rt) {
    const game::verification_report report = game::verify_game(true, true);
    if (report.verified) {
        rt.mapping_matched.exchange(1);
        log::mod_log("loaded (game at 0x%llx, mapping %.*s build %.*s)",
                     static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(game::game_base())), 7,
                     game::game_version, 8, game::game_build);
        return true;
    }
    if (GetProcAddress(rt.module, "bfmod_any_game")) {
        log::mod_log(
            "loaded WITHOUT the mapping: this game build is not %.*s build %.*s, the mod says "
            "BF_MOD_ANY_GAME()",
            7, game::game_version, 8, game::game_build);
        return true;
    }
    log::mod_log("%s", game::not_started_line);
    log::mod_log("%s", game::report_file_line(report).c_str());
    log::mod_log("%s", game::report_count_line(report).c_str());
    log::mod_log("%s", game::report_reason_line(report).c_str());
    set_status(2, "not started: the game does not match the mapping");
    return false;
}

DWORD start_thread_main(void*) {
    runtime_state& rt = runtime();
    log::open_console(console_title, sizeof console_title - 1);
    log::set_log_name(rt.name, std::char_traits<char>::length(rt.name));
    if (!check_game(rt)) return 0;

    rt.mod_started.exchange(1);
    if (get_status().level == -1) {
        if (rt.mapping_matched.load(std::memory_order_relaxed))
            set_status(0, "running");
        else
            set_status(0, "running without the mapping (BF_MOD_ANY_GAME)");
    }
    // An exception's per-thread state makes the thread library keep a record of this thread (a
    // handle, an event, a TLS index) that goes only with a thread-detach notification, which this
    // module turns off: a start that throws leaves that record behind when the module is freed.
    try {
        bf_mod_start();
    } catch (const std::exception& e) {
        log::mod_log("ERROR in bf_mod_start(): %s", e.what());
        set_status(2, "stopped by an error: %s", e.what());
    } catch (...) {
        log::mod_log("ERROR in bf_mod_start(): unknown exception");
        set_status(2, "stopped by an unknown error");
    }
    return 0;
}

}  // namespace

runtime_state& runtime() { return module_runtime; }

BOOL entry_worker(HMODULE module, DWORD reason, const char* mod_name) {
    runtime_state& rt = runtime();
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            rt.name = mod_name ? mod_name : "";
            rt.module = module;
            DisableThreadLibraryCalls(module);
            ending_query = reinterpret_cast<shutdown_query>(reinterpret_cast<void*>(
                GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
            {
                HMODULE pin = nullptr;
                if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(module),
                                       &pin))
                    rt.pinned.exchange(1);
            }
            rt.stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            rt.start_thread = start_mod_thread(start_thread_main, nullptr);
            return TRUE;
        case DLL_PROCESS_DETACH:
            if (rt.shutdown_done.exchange(1) == 0) patch::remove_all_hooks(200);
            // Handles, the control handler (whose code goes away with the module) and the rest are
            // given back only when the process lives on: at the process's end the other threads
            // were stopped wherever they were, maybe inside the console's own lock, and everything
            // goes with the process anyway.
            if (!process_ending()) release_module_resources(rt);
            return TRUE;
        default:
            return TRUE;
    }
}

bool sleep(std::uint32_t milliseconds) {
    HANDLE stop = runtime().stop_event;
    if (!stop) {
        Sleep(milliseconds);
        return true;
    }
    return WaitForSingleObject(stop, milliseconds) == WAIT_TIMEOUT;
}

}  // namespace bf::runtime
