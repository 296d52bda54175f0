// Threads of the mod that keep the module loaded while they run.
#include <new>

#include "runtime/loader_interface.h"
#include "runtime/runtime.h"

namespace bf::mod {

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

}  // namespace bf::mod
