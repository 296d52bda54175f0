// Inside the hook engine: the hook page layout, the hook records and list, and the helpers that
// install and remove share. Not for mod code; mods use patch/hooks.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "memory/code_lock.h"
#include "memory/image.h"
#include "patch/hook_control.h"

namespace bf::patch::hook_engine {

// Hook page layout (offsets from the page start).
constexpr std::size_t page_size = 4096;
constexpr std::size_t stub_offset = 0x000;
constexpr std::size_t stub_room = 0x0F0;            // 240 bytes for the stub
constexpr std::size_t return_byte_offset = 0x0F0;   // C3
constexpr std::size_t dispatcher_slot_offset = 0x0F8;
constexpr std::size_t trampoline_offset = 0x100;
constexpr std::size_t trampoline_room = 0x3F0 - 0x100;  // 752 bytes; 0x3F0 to 0x3FF unused
constexpr std::size_t slot_count_offset = 0x400;
constexpr std::size_t slots_offset = 0x408;
constexpr std::size_t max_slots = 32;
constexpr std::size_t chain_head_offset = 0x008;    // inside the detour stub
constexpr std::size_t detour_stub_size = 16;
constexpr std::size_t callback_stub_size = 149;

// The callback stub's frame: below the four pushed argument registers it reserves callback_frame
// bytes (home space, xmm0 to xmm3, this call's result word); its call of the dispatcher sits at
// callback_stub_call.
constexpr std::size_t callback_frame = 0x78;
constexpr std::size_t callback_result_offset = 0x60;  // from rsp inside the frame
constexpr std::size_t callback_stub_call = 0x38;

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

// A page left for good (restore_location) says so to every engine, in the unused part of the page:
// the location it was made for and the bytes its engine had saved there. An engine whose own
// restore would write back a jump to such a page writes back those bytes instead (following such
// pages as far as they lead), so that the game's own bytes come back whatever the order in which
// the engines remove their hooks. The note is written before the page is made inert; its mark last.
struct left_page_note {
    std::uint64_t mark;  // left_page_mark once the rest is written
    std::uint64_t target;
    std::uint64_t length;
    std::uint8_t saved[max_overwrite];
};
constexpr std::size_t left_note_offset = 0x708;
constexpr std::uint64_t left_page_mark = 0x5446454C444F4D42;  // the bytes "BMODLEFT"
static_assert(left_note_offset >= slot_count_offset + sizeof(callback_slots) && left_note_offset + sizeof(left_page_note) <= page_size);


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

// A restored location's page, inert, kept for the location's next hook of the same kind until
// the shutdown gives it back.
struct inert_page {
    std::uint8_t* target;
    std::uint8_t* page;
    bool is_detour;
    bool busy;  // a thread may still run in it (set while the shutdown looks)
};

// The hook lock, the hook list (installation order) and the inert pages (hook lock held).
std::timed_mutex& hook_lock();
std::vector<hook_record>& hook_list();
std::vector<inert_page>& inert_pages();
hook_record* find_record(const void* target);  // hook lock held

// The process-wide code lock, then this engine's hook lock: the order in which every operation of
// the engine takes them, so that two threads of one module never wait for each other across the
// two. held() is false when either could not be taken within wait_ms.
class engine_hold {
public:
    explicit engine_hold(std::uint32_t wait_ms = memory::wait_forever);
    bool held() const { return code_.held() && hooks_.owns_lock(); }

private:
    memory::code_lock_hold code_;
    std::unique_lock<std::timed_mutex> hooks_;
};

// The bytes an install writes at a location: a jump to its page, then no-operations up to the
// overwritten length. A restore compares the location with them: only its own jump is undone.
void jump_patch(const hook_record& record, std::uint8_t (&patch)[max_overwrite]);

// The dispatcher the callback stub calls; its address goes into every page's dispatcher slot.
// True when a replacement handled the call, its result stored in the stub's result word.
bool dispatch(std::uint64_t first_argument, callback_slots* slots, std::uint64_t* saved_registers,
              std::uint64_t* result_word);
// The dispatcher's code, where a thread on its way into or out of the in-flight count is not
// counted. Looked up in the unwind table, which takes the loader's lock: never while threads are held.
memory::code_span dispatcher_code();

// Stubs, built for a page at its final address.
void build_detour_stub(std::uint8_t (&stub)[detour_stub_size], void* replacement);
// Fails when one of the stub's page-relative displacements does not fit.
hook_result build_callback_stub(std::uint8_t (&stub)[callback_stub_size], std::uint8_t* page);

// Writes bytes as one compare-and-swap when they lie in one aligned 8-byte word, else plainly.
void atomic_patch_write(std::uint8_t* address, const std::uint8_t* bytes, std::size_t length);

// Which walk over the process's threads hold_threads uses: the system's list of this process's
// threads where ntdll has it (else the snapshot), or a snapshot of every thread of the system
// (patch/thread_walk.h). False when the list is asked for and the system has none.
enum class thread_walk : std::uint8_t { thread_list, snapshot };
bool use_thread_walk(thread_walk walk);

// The process's other threads held (hook lock held), inside the suspending hold of hooks.h: each
// one that can be is suspended and its instruction pointer read; the others are counted in
// hook_threads_skipped. Until release_threads nothing may run that can wait for another thread:
// no heap, no log, no lock.
std::size_t hold_threads();
std::uint64_t held_ip(std::size_t i);  // 0 when its context could not be read
void* held_thread(std::size_t i);       // the held thread's handle, valid until release_threads
bool move_held_ip(std::size_t i, std::uint64_t to);
void release_threads();

// One location's write: its record and the bytes for its target (length at least the record's).
struct location_write {
    const hook_record* record;
    const std::uint8_t* bytes;
    std::uint64_t length;
};

// Writes each location's bytes with the process's other threads suspended once for all of them,
// moving an instruction pointer inside overwritten bytes to the matching copy in the trampoline
// (to_trampoline) or from the trampoline back into the game's code. Every target is made writable
// before the threads are held and given its protection back after they run again. writes.size()
// when all were written; else the index of the first write whose target's protection cannot be
// changed, with nothing written at all.
std::size_t write_all_with_threads_held(std::span<const location_write> writes, bool to_trampoline);

// A batch of one: false, with nothing written, when the protection of the target cannot be changed.
bool write_with_threads_held(const hook_record& record, const std::uint8_t* bytes, bool to_trampoline);
// The same over length bytes from the target (at least the record's length): a restore that puts
// back what a page left for good had saved (see left_page_note).
bool write_with_threads_held(const hook_record& record, const std::uint8_t* bytes, std::uint64_t length,
                             bool to_trampoline);

// Fills a slot for running dispatchers: the user value before the callback address.
void store_slot(callback_slot& slot, std::uint64_t entry, std::uint64_t replacement, std::uint64_t user_value);

// Puts a page in its inert state: no slots counted, the dispatcher slot at the page's return
// byte, and a detour's chain head at the trampoline: a thread that comes through the page, now or
// later, runs the game's own instructions, and nothing in the page refers to the module any more.
void make_inert(std::uint8_t* page, bool is_detour);

// Takes the detour with this replacement out of the chain of a location that has others, and
// links the rest again (hook lock held).
void unchain_detour(hook_record& record, void* replacement);

// Restores a location and takes its record out of the list, its page to the inert pages (hook
// lock held). When the location no longer holds this engine's jump, another engine has hooked it
// on top and copied that jump into its own trampoline: the bytes are left as they are, the page
// is made inert and kept for the rest of the process (never freed, never taken again), and the
// log says so once for the place.
hook_result restore_location(std::size_t index);

// Frees the inert pages that no thread can still run in; the others stay and are counted (hook
// lock held). Only when no callback is in flight.
void free_inert_pages(const memory::code_span& dispatcher);

}  // namespace bf::patch::hook_engine
