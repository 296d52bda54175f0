// The hook engine: detours, entry callbacks and replacements on game code, and their removal.
#pragma once
#include <cstdint>
#include <string>

namespace bf::mod {

enum hook_status : std::uint32_t {
    hook_ok = 0,
    hook_invalid = 2,
    hook_conflict = 3,
    hook_undecodable = 4,
    hook_unreachable = 5,
    hook_exhausted = 6,
    hook_failed = 7,
};

using entry_callback = void (*)(std::uint64_t first_argument, std::uint64_t user_value);
using replacement_callback = bool (*)(std::uint64_t first_argument, std::uint64_t user_value,
                                      std::uint64_t* result);

// Each operation clears error first and fills it on failure.
std::uint32_t install_detour(void* target, void* replacement, void** trampoline_slot, std::string& error);
std::uint32_t install_entry_callback(void* target, entry_callback callback, std::uint64_t user_value,
                                     std::string& error);
std::uint32_t install_replacement(void* target, replacement_callback callback, std::uint64_t user_value,
                                  std::string& error);

std::uint32_t remove_detour(void* target, void* replacement, std::string& error);
std::uint32_t remove_entry_callback(void* target, entry_callback callback, std::uint64_t user_value,
                                    std::string& error);
std::uint32_t remove_hook(void* target, std::string& error);
std::uint64_t remove_all_hooks(std::uint32_t wait_ms);
bool callbacks_idle();
std::uint32_t callbacks_in_flight();

// Inside a callback: the saved registers of the hooked call (r9, r8, rdx, rcx, then the return
// address); null outside dispatch.
const std::uint64_t* hook_context();
// Gives the hook context's TLS index back; called when the module is freed, its hooks out.
void release_hook_context();

// While a patch or a restore is written the process's other threads are suspended and an
// instruction pointer inside the overwritten bytes is moved to the matching instruction of the
// trampoline (or back). Counted since load: threads that could not be held that way, and
// instruction pointers moved.
std::uint64_t hook_threads_skipped();
std::uint64_t hook_threads_moved();

}  // namespace bf::mod
