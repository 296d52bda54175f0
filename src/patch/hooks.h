// The hook engine: detours, entry callbacks and replacements on game code, and their removal.
#pragma once
#include <cstddef>
#include <cstdint>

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

// Why a hook operation did nothing; each has one row, in this order, in hook_failures.
enum class hook_failure : std::uint8_t {
    none,
    invalid_callback,
    main_module_unreadable,
    outside_main_module,
    not_committed,
    not_executable,
    detour_in_place,
    callback_in_place,
    same_detour,
    same_callback,
    same_replacement,
    undecodable,
    no_overwrite,
    short_jump_inside,
    jump_out_of_reach,
    jump_inside,
    relative_out_of_reach,
    return_out_of_reach,
    trampoline_out_of_reach,
    replacement_path_out_of_reach,
    no_memory,
    too_many_detours,
    too_many_callbacks,
    too_large,
    protection_unchangeable,
    invalid_detour,
    invalid_target,
    no_hook,
    no_detour,
    detour_not_here,
    callback_not_here,
};

struct hook_failure_row {
    hook_failure failure;
    hook_status status;
    const char* text;
};

// The status and the text of every failure: the one place both are made.
inline constexpr hook_failure_row hook_failures[] = {
    {hook_failure::none, hook_ok, ""},
    {hook_failure::invalid_callback, hook_invalid, "invalid target or invalid callback"},
    {hook_failure::main_module_unreadable, hook_invalid, "main module not readable"},
    {hook_failure::outside_main_module, hook_invalid, "target does not lie in the main module"},
    {hook_failure::not_committed, hook_invalid, "target is not committed memory"},
    {hook_failure::not_executable, hook_invalid, "target does not lie in executable memory"},
    {hook_failure::detour_in_place, hook_conflict, "a detour is already in place at this location"},
    {hook_failure::callback_in_place, hook_conflict, "an entry callback is already in place at this location"},
    {hook_failure::same_detour, hook_conflict, "this detour is already in place at this location"},
    {hook_failure::same_callback, hook_conflict, "this callback is already in place at this location"},
    {hook_failure::same_replacement, hook_conflict, "this replacement is already in place at this location"},
    {hook_failure::undecodable, hook_undecodable, "instructions not safely decodable"},
    {hook_failure::no_overwrite, hook_undecodable, "no suitable overwrite possible"},
    {hook_failure::short_jump_inside, hook_unreachable, "short jump targets the overwritten range"},
    {hook_failure::jump_out_of_reach, hook_unreachable, "jump target out of reach"},
    {hook_failure::jump_inside, hook_unreachable, "jump targets the overwritten range"},
    {hook_failure::relative_out_of_reach, hook_unreachable, "relative target out of reach of the trampoline"},
    {hook_failure::return_out_of_reach, hook_unreachable, "return from the trampoline is more than 2 GB away"},
    {hook_failure::trampoline_out_of_reach, hook_unreachable, "trampoline is more than 2 GB away"},
    {hook_failure::replacement_path_out_of_reach, hook_unreachable, "the replacement path is out of reach"},
    {hook_failure::no_memory, hook_exhausted, "no memory in reach of the target"},
    {hook_failure::too_many_detours, hook_exhausted, "too many detours at this location"},
    {hook_failure::too_many_callbacks, hook_exhausted, "too many callbacks at this location"},
    {hook_failure::too_large, hook_failed, "stub or trampoline too large"},
    {hook_failure::protection_unchangeable, hook_failed, "memory protection at the target not changeable"},
    {hook_failure::invalid_detour, hook_invalid, "invalid target or invalid detour"},
    {hook_failure::invalid_target, hook_invalid, "invalid target"},
    {hook_failure::no_hook, hook_invalid, "no hook at this location"},
    {hook_failure::no_detour, hook_invalid, "no detour at this location"},
    {hook_failure::detour_not_here, hook_invalid, "this detour is not here"},
    {hook_failure::callback_not_here, hook_invalid, "this callback is not here"},
};

constexpr bool hook_failures_in_order() {
    for (std::size_t i = 0; i < sizeof hook_failures / sizeof hook_failures[0]; ++i)
        if (static_cast<std::size_t>(hook_failures[i].failure) != i) return false;
    return true;
}
static_assert(hook_failures_in_order());

// What every hook operation returns: success, or the failure with its status and text.
struct [[nodiscard]] hook_result {
    hook_failure failure = hook_failure::none;

    constexpr bool ok() const { return failure == hook_failure::none; }
    constexpr hook_status status() const { return hook_failures[static_cast<std::size_t>(failure)].status; }
    constexpr const char* text() const { return hook_failures[static_cast<std::size_t>(failure)].text; }
    friend constexpr bool operator==(hook_result, hook_result) = default;
};

using entry_callback = void (*)(std::uint64_t first_argument, std::uint64_t user_value);
using replacement_callback = bool (*)(std::uint64_t first_argument, std::uint64_t user_value,
                                      std::uint64_t* result);

hook_result install_detour(void* target, void* replacement, void** trampoline_slot);
hook_result install_entry_callback(void* target, entry_callback callback, std::uint64_t user_value);
hook_result install_replacement(void* target, replacement_callback callback, std::uint64_t user_value);

hook_result remove_detour(void* target, void* replacement);
hook_result remove_entry_callback(void* target, entry_callback callback, std::uint64_t user_value);
hook_result remove_hook(void* target);
std::uint64_t remove_all_hooks(std::uint32_t wait_ms);
bool callbacks_idle();
std::uint32_t callbacks_in_flight();

// Inside a callback: the saved registers of the hooked call (r9, r8, rdx, rcx, then the return
// address); null outside dispatch.
const std::uint64_t* hook_context();
// Gives the hook context's TLS index back; called when the module is freed, its hooks out.
void release_hook_context();

// Whatever suspends other threads of the process (the hook engine's writes, the code sampler, in
// this module or in any other copy of the runtime) does it inside this hold, the process-wide code
// lock, taken before the first suspension and let go after the last resume. Two threads that
// suspended each other at the same moment would both stay suspended for good.
void begin_suspending_threads();
void end_suspending_threads();

// While a patch or a restore is written the process's other threads are suspended and an
// instruction pointer inside the overwritten bytes is moved to the matching instruction of the
// trampoline (or back). Counted since load: threads that could not be held that way, and
// instruction pointers moved.
std::uint64_t hook_threads_skipped();
std::uint64_t hook_threads_moved();

// After the hooks are out, a game thread may still be in a detour's replacement, below it in the
// game's original, which returns into the replacement. Waits at most wait_ms (looking every few
// milliseconds, the other threads held each time) until no thread of the process has its
// instruction pointer or a return address of its stack in the image at image_base, or inside a
// hook page. Left out: this thread and the threads that started at excluded_start (they hold
// their own reference on the image). A thread that cannot be looked at counts as one inside.
// False when one is still inside at the end.
bool wait_for_threads_to_leave(const void* image_base, const void* excluded_start, std::uint32_t wait_ms);

// remove_all_hooks gives the pages of restored locations back once no callback is in flight and,
// with the other threads held, no thread runs in one. Counted since load: pages it had to keep.
std::uint64_t hook_pages_kept();

}  // namespace bf::mod
