// Inside the hook engine: the hook page layout, the hook records and list, and the helpers that
// install and remove share. Not for mod code; mods use patch/hooks.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "patch/hooks.h"

namespace bf::mod::hook_engine {

// Hook page layout (offsets from the page start).
constexpr std::size_t page_size = 4096;
constexpr std::size_t stub_offset = 0x000;
constexpr std::size_t stub_room = 0x0F0;            // 240 bytes for the stub
constexpr std::size_t return_byte_offset = 0x0F0;   // C3
constexpr std::size_t dispatcher_slot_offset = 0x0F8;
constexpr std::size_t trampoline_offset = 0x100;
constexpr std::size_t trampoline_room = 0x3F0 - 0x100;  // 752 bytes
constexpr std::size_t result_word_offset = 0x3F0;
constexpr std::size_t replaced_flag_offset = 0x3F8;
constexpr std::size_t slot_count_offset = 0x400;
constexpr std::size_t slots_offset = 0x408;
constexpr std::size_t max_slots = 32;
constexpr std::size_t chain_head_offset = 0x008;    // inside the detour stub
constexpr std::size_t detour_stub_size = 16;
constexpr std::size_t callback_stub_size = 159;

constexpr std::size_t max_detours = 32;
constexpr std::size_t max_overwrite = 32;
constexpr std::size_t max_instructions = 8;

struct callback_slot {
    std::uint64_t entry;        // entry_callback, 0 = none
    std::uint64_t replacement;  // replacement_callback, 0 = none
    std::uint64_t user_value;
};
static_assert(sizeof(callback_slot) == 24);

// What the callback stub passes in rdx: the slot count and the slots (page + 0x400).
struct callback_slots {
    std::uint32_t count;
    std::uint32_t unused;
    callback_slot slot[max_slots];
};
static_assert(sizeof(callback_slots) == 8 + 32 * 24);

struct detour_entry {
    void* replacement;
    void** trampoline_slot;
};

// One hooked location. The boundaries of the overwritten instructions, in the game and in the
// trampoline, let the thread fix-up move an instruction pointer between the two.
struct hook_record {
    std::uint8_t* target;
    std::uint8_t* page;
    std::uint64_t page_size;
    std::uint64_t length;
    std::uint8_t saved_bytes[64];
    callback_slots* slots;
    bool is_detour;
    std::vector<detour_entry> detours;
    std::uint32_t instruction_count;
    std::uint8_t game_offsets[max_instructions];
    std::uint16_t trampoline_offsets[max_instructions];
};

// The hook lock and the hook list (installation order).
std::timed_mutex& hook_lock();
std::vector<hook_record>& hook_list();
hook_record* find_record(const void* target);  // hook lock held

// The dispatcher the callback stub calls; its address goes into every page's dispatcher slot.
void dispatch(std::uint64_t first_argument, callback_slots* slots, std::uint64_t* saved_registers,
              std::uint64_t* result_word);

// Stubs, built for a page at its final address.
void build_detour_stub(std::uint8_t (&stub)[detour_stub_size], void* replacement);
// Fails when one of the stub's page-relative displacements does not fit.
hook_result build_callback_stub(std::uint8_t (&stub)[callback_stub_size], std::uint8_t* page);

// Writes bytes as one compare-and-swap when they lie in one aligned 8-byte word, else plainly.
void atomic_patch_write(std::uint8_t* address, const std::uint8_t* bytes, std::size_t length);

// Writes length bytes at the record's target with the process's other threads suspended, moving
// an instruction pointer inside the overwritten bytes to the matching copy in the trampoline
// (to_trampoline) or from the trampoline back into the game's code. False, with nothing written,
// when the protection of the target cannot be changed.
bool write_with_threads_held(const hook_record& record, const std::uint8_t* bytes, bool to_trampoline);

// Fills a slot for running dispatchers: the user value before the callback address.
void store_slot(callback_slot& slot, std::uint64_t entry, std::uint64_t replacement, std::uint64_t user_value);

// Restores a location and takes its record out of the list (hook lock held).
hook_result restore_location(std::size_t index);

// Ensures the per-thread hook context has its storage; called before any stub exists.
void prepare_hook_context();

}  // namespace bf::mod::hook_engine
