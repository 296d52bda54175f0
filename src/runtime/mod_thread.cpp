// Threads of the mod that keep the module loaded while they run.
#include <new>

#include "runtime/loader_interface.h"
#include "runtime/mod_worker.h"
#include "runtime/runtime.h"

namespace bf::runtime {

namespace {

struct mod_thread_start {
    mod_thread_body body;
    void* argument;
    HMODULE module;  // the reference this thread holds
};

DWORD WINAPI mod_thread_main(LPVOID parameter) {
    const mod_thread_start start = *static_cast<const mod_thread_start*>(parameter);
    delete static_cast<mod_thread_start*>(parameter);
    const DWORD result = start.body(start.argument);
    // The reference goes and the thread ends in one call that does not come back here, so the
    // module may be freed at this moment without any of its code still running on this thread.
    FreeLibraryAndExitThread(start.module, result);
}

}  // namespace

const void* mod_thread_entry() { return reinterpret_cast<const void*>(&mod_thread_main); }

HANDLE start_mod_thread(mod_thread_body body, void* argument) {
    HMODULE module = nullptr;
    if (!body || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                     reinterpret_cast<LPCWSTR>(&mod_thread_main), &module))
        return nullptr;
    auto* start = new (std::nothrow) mod_thread_start{body, argument, module};
    HANDLE thread = start ? CreateThread(nullptr, 0, mod_thread_main, start, 0, nullptr) : nullptr;
    if (!thread) {
        delete start;
        // The caller runs in this module, so the module is still held by someone else.
        FreeLibrary(module);
    }
    return thread;
}

bool mod_worker::start(mod_thread_body body) {
    if (thread != nullptr) return true;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return false;
    stop_event.store(event);
    // The thread holds the module while it runs, so a stop that gives up on it is safe.
    thread = start_mod_thread(body, this);
    if (thread != nullptr) return true;
    // Without a thread the worker is off, and an off worker holds no event.
    stop_event.store(nullptr);
    CloseHandle(event);
    return false;
}

void mod_worker::stop(std::uint32_t wait_ms) {
    if (thread == nullptr) return;
    HANDLE event = stop_event.load();
    SetEvent(event);
    // A thread that does not end in time is let go; its next wait finds no event and it ends.
    WaitForSingleObject(thread, wait_ms);
    CloseHandle(thread);
    thread = nullptr;
    stop_event.store(nullptr);
    CloseHandle(event);
}

}  // namespace bf::runtime
