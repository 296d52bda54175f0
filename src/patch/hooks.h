// The hook engine as a mod calls it: detours, entry callbacks and replacements on game code, and
// their removal. What the runtime itself does with the engine (the shutdown's removal of every
// hook, the thread holds) is in patch/hook_control.h, which is not part of the SDK.
//
// Threads. Install and remove from the mod's own threads: the start thread (bf_mod_start), a
// thread made with start_mod_thread, the loader's thread in bf_mod_stop. Never from DllMain (the
// loader's lock) nor from code that runs on the game's threads (a detour, a callback, a
// replacement): an install or a removal takes the process's code lock and the engine's own lock,
// allocates, and holds every other thread of the process while it writes. The calls are safe
// against each other from several threads at once, and against another mod's copy of the engine.
//
// Ownership. The engine keeps no copy of a callback's user value and calls no destructor: what
// it points at stays valid until the hook is removed and no call of it can still be running (the
// runtime's shutdown waits up to 2 s for running callbacks). A detour's trampoline slot is the
// mod's variable, written by the engine while detours on the place come and go: it must live as
// long as the detour. Every hook operation returns a hook_result and logs nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace bf::patch {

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

// An entry callback runs on the game's thread at the first instruction of the hooked function,
// before the game's code, and the game's code then runs as if nothing had happened.
// first_argument is the call's first integer argument (rcx); user_value is the value given at the
// install. The other integer arguments are in hook_context(). Floating-point arguments (xmm0 to
// xmm3) are saved and put back around the callback, so that the game receives them unchanged, but
// the callback cannot see them.
using entry_callback = void (*)(std::uint64_t first_argument, std::uint64_t user_value);
// A replacement runs where an entry callback would. Returning true skips the game's function: its
// caller gets *result in rax (result starts at 0). Returning false lets the game's function run as
// if nothing had happened (*result is then ignored). The same limits as an entry callback.
using replacement_callback = bool (*)(std::uint64_t first_argument, std::uint64_t user_value,
                                      std::uint64_t* result);

// A detour: the jump at target leads to replacement, a function with the game function's own
// signature, which runs in its place. *trampoline_slot is set to what the replacement calls to run
// the game's function (its first instructions, moved, then a jump back into it); on a place that
// already has detours of this engine it is the detour installed before, the newest running first.
// The slot may be written again while detours on the same place come and go, so it must live as
// long as the detour. target may lie anywhere in executable memory. Fails on a place that holds
// callbacks of this engine, and with the same replacement twice on one place.
hook_result install_detour(void* target, void* replacement, void** trampoline_slot);

// A detour of a batch: the three arguments of install_detour.
struct detour_request {
    void* target;
    void* replacement;
    void** trampoline_slot;
};

// What a batch answers: success, or the request that failed (its index in the batch) and why.
struct [[nodiscard]] hook_batch_result {
    std::size_t failed = 0;  // meaningful only when !ok()
    hook_result hook{};
    constexpr bool ok() const { return hook.ok(); }
};

// Installs the requests' detours, each as install_detour would, with the process's other threads
// held once for the whole batch instead of once per detour: a mod that hooks several places at its
// start or stop keeps a busy game's threads waiting once. All or nothing: on the first request
// that fails, the detours of the batch placed so far come out again and the answer names that
// request (the installs before it are undone, the requests after it are not tried). Requests may
// name one place more than once; they are chained in order, as separate installs would be.
hook_batch_result install_detour_batch(std::span<const detour_request> requests);
// Takes the requests' detours out, each as remove_detour would, the last request first, with the
// other threads held once for every place whose game bytes come back. A request that cannot be
// taken out is passed over and the others still go; the answer names the first such (from the
// end), and its detour, where it was in place, stays.
hook_batch_result remove_detour_batch(std::span<const detour_request> requests);

// Adds callback, with user_value, to the callbacks of target, a place inside the game's main module.
// The callbacks and replacements of one place run in the order of their installs (a removed one's
// slot is reused by the next install); the first replacement that returns true ends the round.
// Fails on a place that holds a detour of this engine, and with the same callback and user value
// twice on one place; up to 32 callbacks and replacements per place.
hook_result install_entry_callback(void* target, entry_callback callback, std::uint64_t user_value);
// Adds a replacement to target's callbacks, as install_entry_callback does.
hook_result install_replacement(void* target, replacement_callback callback, std::uint64_t user_value);

// Takes the detour with this replacement out of target's chain; the last one of the place restores
// the game's bytes (where they still hold this engine's jump, see README "Several mods in one game").
hook_result remove_detour(void* target, void* replacement);
// Takes one entry callback (the same callback and user value) out of target's callbacks; when no
// callback or replacement is left, the game's bytes are restored.
hook_result remove_entry_callback(void* target, entry_callback callback, std::uint64_t user_value);
// Takes everything this engine has at target out at once (its detours, its entry callbacks and its
// replacements) and restores the game's bytes. A replacement has no removal of its own: it goes
// only with remove_hook.
hook_result remove_hook(void* target);

// The hooked call's registers as the callback stub saved them, in the order they lie on the stack.
// The first four integer arguments and the return address are the hooked call's own; a callback
// may change an argument register, and the game's function then receives the changed value.
struct hook_registers {
    std::uint64_t r9;   // the fourth integer argument
    std::uint64_t r8;   // the third
    std::uint64_t rdx;  // the second
    std::uint64_t rcx;  // the first (also the callback's first_argument)
    std::uint64_t return_address;  // where the hooked function returns to, in its caller

    // The integer argument number n (1 for the first): rcx, rdx, r8 and r9, then from the fifth on
    // the caller's stack, past the return address and the 32 bytes of the four arguments' home.
    // Only the arguments that the hooked function has are there.
    std::uint64_t& argument(unsigned n) {
        switch (n) {
        case 1: return rcx;
        case 2: return rdx;
        case 3: return r8;
        case 4: return r9;
        default: return (&return_address)[n];
        }
    }
    // The stack pointer at the hooked function's first instruction: the return address's place.
    std::uint64_t entry_stack() const { return reinterpret_cast<std::uint64_t>(&return_address); }
};
static_assert(sizeof(hook_registers) == 5 * sizeof(std::uint64_t));

// Inside an entry callback or a replacement: the registers of the call it runs for, on the calling
// thread; null outside them (and in a detour, which has its arguments as its parameters). Valid
// until the callback returns. Reading it changes nothing on the thread (not its last error).
hook_registers* hook_context();

}  // namespace bf::patch
