// Taking hooks out again, and waiting for callbacks that are still running.
#include <atomic>
#include <chrono>
#include <cstring>

#include <windows.h>

#include "log/log.h"
#include "memory/memory.h"
#include "patch/hook_engine.h"
#include "patch/hook_control.h"

namespace bf::patch {
namespace hook_engine {

namespace {

std::atomic<std::uint64_t> pages_kept{0};

// Pages of locations that another engine hooked on top of this one's: its trampoline jumps into
// them for the rest of the process, so they are never freed (nor taken again). Hook lock held.
std::vector<std::uint8_t*> left_pages;

// Whether the location still holds the jump this engine wrote (hook lock and code lock held).
bool holds_own_jump(const hook_record& record) {
    std::uint8_t patch[max_overwrite];
    jump_patch(record, patch);
    return memory::memory_readable(record.target, record.length) &&
           std::memcmp(record.target, patch, record.length) == 0;
}

void leave_location(const hook_record& record) {
    auto* note = reinterpret_cast<left_page_note*>(record.page + left_note_offset);
    note->target = reinterpret_cast<std::uint64_t>(record.target);
    note->length = record.length;
    std::memcpy(note->saved, record.saved_bytes, record.length);
    std::atomic_ref<std::uint64_t>(note->mark).store(left_page_mark, std::memory_order_release);
    make_inert(record.page, record.is_detour);
    left_pages.push_back(record.page);  // room: reserved by the caller
    const auto* base = reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr));
    MEMORY_BASIC_INFORMATION info{};
    const bool in_game = base != nullptr && VirtualQuery(record.target, &info, sizeof info) != 0 &&
                         info.AllocationBase == base;
    if (in_game)
        log::mod_log("hook engine: another mod hooked %llx on top of this mod's hook - its bytes are left to that mod",
                     static_cast<unsigned long long>(record.target - base));
    else
        log::mod_log(
            "hook engine: another mod hooked 0x%llx on top of this mod's hook - its bytes are left to that mod",
            static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(record.target)));
}

// What a restore writes back: the saved bytes, or, when they are a jump to a page that its engine
// left for good at this location (another engine's, or one of this engine's own from an earlier
// hook), the bytes that page's note holds, as far as such pages lead. The bytes past the saved
// ones that a longer note covers must still be the no-operations of that page's own jump.
struct restore_bytes {
    std::uint8_t bytes[max_overwrite];
    std::uint64_t length;
};

restore_bytes bytes_to_restore(const hook_record& record) {
    restore_bytes out{};
    std::memcpy(out.bytes, record.saved_bytes, record.length);
    out.length = record.length;
    for (int hop = 0; hop < 16 && out.length >= 5 && out.bytes[0] == 0xE9; ++hop) {
        std::int32_t displacement;
        std::memcpy(&displacement, out.bytes + 1, 4);
        const std::uint8_t* page = record.target + 5 + displacement;
        if (reinterpret_cast<std::uintptr_t>(page) % page_size != 0 || !memory::memory_readable(page, page_size)) break;
        const auto* note = reinterpret_cast<const left_page_note*>(page + left_note_offset);
        if (std::atomic_ref<const std::uint64_t>(note->mark).load(std::memory_order_acquire) != left_page_mark ||
            note->target != reinterpret_cast<std::uint64_t>(record.target) || note->length < out.length ||
            note->length > max_overwrite)
            break;
        if (!memory::memory_readable(record.target, note->length)) break;
        bool tail_is_its_jump = true;
        for (std::uint64_t i = out.length; i < note->length; ++i) tail_is_its_jump &= record.target[i] == 0x90;
        if (!tail_is_its_jump) break;
        std::memcpy(out.bytes, note->saved, note->length);
        out.length = note->length;
    }
    return out;
}

}  // namespace

void make_inert(std::uint8_t* page, bool is_detour) {
    // A thread still in the callback stub calls the return byte and goes on through the
    // trampoline; one that took the detour stub's jump, or comes through another engine's
    // trampoline later, lands in the trampoline too. Nothing in the page refers to the module.
    std::atomic_ref<std::uint32_t>(reinterpret_cast<callback_slots*>(page + slot_count_offset)->count)
        .store(0, std::memory_order_release);
    const std::uint64_t return_byte = reinterpret_cast<std::uint64_t>(page + return_byte_offset);
    std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(page + dispatcher_slot_offset))
        .exchange(return_byte, std::memory_order_acq_rel);
    if (is_detour)
        std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(page + chain_head_offset))
            .exchange(reinterpret_cast<std::uint64_t>(page + trampoline_offset), std::memory_order_acq_rel);
}

hook_result restore_location(std::size_t index) {
    std::vector<hook_record>& list = hook_list();
    hook_record& record = list[index];
    inert_pages().reserve(inert_pages().size() + 1);  // nothing may fail once the bytes are back
    left_pages.reserve(left_pages.size() + 1);
    const memory::code_lock_hold code;  // the comparison and the write in one hold
    if (!holds_own_jump(record)) {
        leave_location(record);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
        return {};
    }
    const restore_bytes back = bytes_to_restore(record);
    if (!write_with_threads_held(record, back.bytes, back.length, false))
        return {hook_failure::protection_unchangeable};
    // The page stays until the shutdown.
    make_inert(record.page, record.is_detour);
    inert_pages().push_back({record.target, record.page, record.is_detour, false});
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return {};
}

void unchain_detour(hook_record& record, void* replacement) {
    std::vector<detour_entry>& detours = record.detours;
    std::size_t i = 0;
    while (i < detours.size() && detours[i].replacement != replacement) ++i;
    if (i == detours.size()) return;
    detours.erase(detours.begin() + static_cast<std::ptrdiff_t>(i));
    void* running = record.page + trampoline_offset;
    for (detour_entry& d : detours) {
        std::atomic_ref<void*>(*d.trampoline_slot).store(running, std::memory_order_release);
        running = d.replacement;
    }
    std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(record.page + chain_head_offset))
        .exchange(reinterpret_cast<std::uint64_t>(running), std::memory_order_acq_rel);
}

void free_inert_pages(const memory::code_span& dispatcher) {
    std::vector<inert_page>& pages = inert_pages();
    if (pages.empty()) return;
    const std::uint64_t skipped_before = hook_threads_skipped();

    // With the other threads held: a thread inside a page, or counted in flight, or on its way
    // into or out of the count, may still run in a page. A thread that could not be held might be
    // anywhere.
    const std::size_t held = hold_threads();
    bool keep_all = callbacks_in_flight() != 0;
    for (inert_page& p : pages) p.busy = false;
    for (std::size_t i = 0; i < held; ++i) {
        const std::uint64_t ip = held_ip(i);
        if (dispatcher.holds(ip)) keep_all = true;
        for (inert_page& p : pages)
            if (ip >= reinterpret_cast<std::uint64_t>(p.page) && ip < reinterpret_cast<std::uint64_t>(p.page) + page_size)
                p.busy = true;
    }
    release_threads();
    if (hook_threads_skipped() != skipped_before) keep_all = true;

    std::size_t kept = 0;
    for (inert_page& p : pages) {
        if (keep_all || p.busy)
            pages[kept++] = p;
        else
            VirtualFree(p.page, 0, MEM_RELEASE);
    }
    pages.resize(kept);
    pages_kept.fetch_add(kept, std::memory_order_relaxed);
}

}  // namespace hook_engine

namespace {

using namespace hook_engine;

std::size_t index_of(const hook_record* record) {
    return static_cast<std::size_t>(record - hook_list().data());
}

// remove_hook without the argument check (hook lock not held).
hook_result remove_location(void* target) {
    const engine_hold hold;
    hook_record* record = find_record(target);
    if (!record) return {hook_failure::no_hook};
    return restore_location(index_of(record));
}

}  // namespace

hook_result remove_detour(void* target, void* replacement) {
    if (!target || !replacement) return {hook_failure::invalid_detour};
    const engine_hold hold;
    hook_record* record = find_record(target);
    if (!record || !record->is_detour || record->detours.empty()) return {hook_failure::no_detour};
    std::vector<detour_entry>& detours = record->detours;
    std::size_t i = 0;
    while (i < detours.size() && detours[i].replacement != replacement) ++i;
    if (i == detours.size()) return {hook_failure::detour_not_here};
    // The last one: a restore that fails keeps it, so that the location stays whole.
    if (detours.size() == 1) return restore_location(index_of(record));
    unchain_detour(*record, replacement);
    return {};
}

hook_batch_result remove_detour_batch(std::span<const detour_request> requests) {
    const std::size_t n = requests.size();
    hook_batch_result first_failure;
    const auto fail = [&](std::size_t i, hook_failure why) {
        if (first_failure.ok() || i > first_failure.failed) first_failure = {i, {why}};
    };

    const engine_hold hold;
    // Nothing may fail once the bytes are back.
    inert_pages().reserve(inert_pages().size() + n);
    left_pages.reserve(left_pages.size() + n);

    // Detours that leave others at their place come out of the chain at once; the places whose
    // last detour goes are restored together below. Pointers into the list stay valid until then.
    struct last_detour {
        hook_record* record;
        std::size_t request;
    };
    std::vector<last_detour> last;
    last.reserve(n);
    for (std::size_t i = n; i-- > 0;) {
        const detour_request& r = requests[i];
        if (!r.target || !r.replacement) {
            fail(i, hook_failure::invalid_detour);
            continue;
        }
        hook_record* record = find_record(r.target);
        bool going = false;
        for (const last_detour& l : last) going |= l.record == record;
        if (!record || going || !record->is_detour || record->detours.empty()) {
            fail(i, hook_failure::no_detour);
            continue;
        }
        bool here = false;
        for (const detour_entry& d : record->detours) here |= d.replacement == r.replacement;
        if (!here) {
            fail(i, hook_failure::detour_not_here);
            continue;
        }
        if (record->detours.size() > 1)
            unchain_detour(*record, r.replacement);
        else
            last.push_back({record, i});
    }

    // The places that still hold this engine's jump get their bytes back under one hold of the
    // threads; the others were hooked on top by another engine and are left to it.
    std::vector<restore_bytes> back(last.size());
    std::vector<location_write> writes;
    std::vector<std::size_t> write_of;  // the entry of `last` behind each write
    writes.reserve(last.size());
    write_of.reserve(last.size());
    std::vector<void*> gone;
    gone.reserve(last.size());
    for (std::size_t k = 0; k < last.size(); ++k) {
        const hook_record& record = *last[k].record;
        if (!holds_own_jump(record)) {
            leave_location(record);
            gone.push_back(record.target);
            continue;
        }
        back[k] = bytes_to_restore(record);
        writes.push_back({&record, back[k].bytes, back[k].length});
        write_of.push_back(k);
    }
    // A place whose protection cannot be changed keeps its detour, whole; the others are still
    // written, in a hold of their own.
    while (!writes.empty()) {
        const std::size_t written = write_all_with_threads_held(writes, false);
        if (written == writes.size()) break;
        fail(last[write_of[written]].request, hook_failure::protection_unchangeable);
        writes.erase(writes.begin() + static_cast<std::ptrdiff_t>(written));
        write_of.erase(write_of.begin() + static_cast<std::ptrdiff_t>(written));
    }
    for (const location_write& w : writes) {
        // The page stays until the shutdown.
        make_inert(w.record->page, w.record->is_detour);
        inert_pages().push_back({w.record->target, w.record->page, w.record->is_detour, false});
        gone.push_back(w.record->target);
    }
    std::vector<hook_record>& list = hook_list();
    for (void* target : gone) list.erase(list.begin() + static_cast<std::ptrdiff_t>(index_of(find_record(target))));
    return first_failure;
}

hook_result remove_entry_callback(void* target, entry_callback callback, std::uint64_t user_value) {
    const engine_hold hold;
    hook_record* record = target ? find_record(target) : nullptr;
    if (!record) return {hook_failure::no_hook};
    callback_slots* slots = record->slots;
    const std::uint64_t wanted = reinterpret_cast<std::uint64_t>(callback);
    callback_slot* found = nullptr;
    for (std::uint32_t i = 0; i < slots->count && wanted; ++i) {
        if (slots->slot[i].entry == wanted && slots->slot[i].user_value == user_value) {
            found = &slots->slot[i];
            break;
        }
    }
    if (!found) return {hook_failure::callback_not_here};
    std::atomic_ref<std::uint64_t>(found->entry).store(0, std::memory_order_release);
    for (std::uint32_t i = 0; i < slots->count; ++i)
        if (slots->slot[i].entry || slots->slot[i].replacement) return {};
    return restore_location(index_of(record));
}

hook_result remove_hook(void* target) {
    if (!target) return {hook_failure::invalid_target};
    return remove_location(target);
}

std::uint64_t remove_all_hooks(std::uint32_t wait_ms) {
    std::vector<void*> targets;
    {
        // At the process's end the other threads were stopped wherever they were, maybe in the
        // middle of an install that holds the hook lock: rather than wait for ever, the hooks
        // then stay in place.
        const engine_hold hold(wait_ms);
        if (!hold.held()) return 0;
        for (const hook_record& r : hook_list()) targets.push_back(r.target);
    }
    std::uint64_t removed = 0;
    for (void* target : targets)
        if (remove_location(target).ok()) ++removed;

    Sleep(20);
    const ULONGLONG start = GetTickCount64();
    while (callbacks_in_flight() > 0) {
        if (GetTickCount64() >= start + wait_ms) break;
        Sleep(1);
    }

    // The pages of restored locations go back once nothing can run in them any more (the lock as
    // above; not taken, they stay for a later call).
    const memory::code_span dispatcher = dispatcher_code();
    const engine_hold hold(wait_ms);
    if (!hold.held()) return removed;
    if (callbacks_in_flight() == 0)
        free_inert_pages(dispatcher);
    else
        pages_kept.fetch_add(inert_pages().size(), std::memory_order_relaxed);
    return removed;
}

std::uint64_t hook_pages_kept() { return hook_engine::pages_kept.load(std::memory_order_relaxed); }

}  // namespace bf::patch
