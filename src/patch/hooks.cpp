// Installing detours, entry callbacks and replacements.
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>

#include <windows.h>

#include "memory/image.h"
#include "memory/memory.h"
#include "memory/reach.h"
#include "patch/code_bytes.h"
#include "patch/decoder.h"
#include "patch/hook_engine.h"
#include "patch/hooks.h"

namespace bf::patch {
namespace hook_engine {

namespace {

// At namespace scope, not function-local statics (see base/compat.h). The detach clean-up, which
// uses them, runs before the module's objects are destroyed.
std::timed_mutex lock_object;
std::vector<hook_record> list_object;
std::vector<inert_page> inert_object;

}  // namespace

std::timed_mutex& hook_lock() { return lock_object; }

std::vector<hook_record>& hook_list() { return list_object; }

std::vector<inert_page>& inert_pages() { return inert_object; }

hook_record* find_record(const void* target) {
    for (hook_record& r : hook_list())
        if (r.target == target) return &r;
    return nullptr;
}

engine_hold::engine_hold(std::uint32_t wait_ms) : code_(wait_ms) {
    if (!code_.held()) return;
    if (wait_ms == memory::wait_forever)
        hooks_ = std::unique_lock<std::timed_mutex>(hook_lock());
    else
        hooks_ = std::unique_lock<std::timed_mutex>(hook_lock(), std::chrono::milliseconds(wait_ms));
}

void jump_patch(const hook_record& record, std::uint8_t (&patch)[max_overwrite]) {
    std::memset(patch, 0x90, sizeof patch);
    patch[0] = 0xE9;
    put32(patch + 1, static_cast<std::uint32_t>(*memory::rel32(record.target + 5, record.page)));
}

}  // namespace hook_engine

namespace {

using namespace hook_engine;

bool in_range(const std::uint8_t* p, const std::uint8_t* begin, std::uint64_t length) {
    return p >= begin && p < begin + length;
}

// The decoder may read this many bytes from the target on.
constexpr std::uint64_t decode_window = 64;

// Hook pages are looked for from the target outwards, 1 MiB apart, up to 2 GB away. The
// candidates lie on the system's 64 KiB allocation boundaries: a block asked for elsewhere starts
// at the boundary below and is committed from there, up to 60 KiB more than the page.
constexpr std::uintptr_t page_search_step = 0x100000;
constexpr std::size_t page_search_steps = 0x80000000 / page_search_step;
constexpr std::uintptr_t allocation_granularity = 0x10000;

// Adds a callback to a location's slots (hook lock held).
hook_result add_callback(callback_slots* slots, entry_callback entry, replacement_callback replacement,
                         std::uint64_t user_value) {
    const std::uint64_t e = replacement ? 0 : reinterpret_cast<std::uint64_t>(entry);
    const std::uint64_t r = reinterpret_cast<std::uint64_t>(replacement);
    const std::uint32_t n = slots->count;
    for (std::uint32_t i = 0; i < n; ++i) {
        const callback_slot& s = slots->slot[i];
        if (s.user_value != user_value) continue;
        if (r && s.replacement == r) return {hook_failure::same_replacement};
        if (e && s.entry == e) return {hook_failure::same_callback};
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        callback_slot& s = slots->slot[i];
        if (s.entry == 0 && s.replacement == 0) {
            store_slot(s, e, r, user_value);
            return {};
        }
    }
    if (n == max_slots) return {hook_failure::too_many_callbacks};
    store_slot(slots->slot[n], e, r, user_value);
    std::atomic_ref<std::uint32_t>(slots->count).store(n + 1, std::memory_order_release);
    return {};
}

// A second or later hook of the same kind on a location that is already hooked.
hook_result add_to_location(hook_record& record, entry_callback entry, replacement_callback replacement,
                            void* detour, void** trampoline_slot, std::uint64_t user_value) {
    if (!detour) {
        if (record.is_detour) return {hook_failure::detour_in_place};
        return add_callback(record.slots, entry, replacement, user_value);
    }
    if (!record.is_detour) return {hook_failure::callback_in_place};
    for (const detour_entry& d : record.detours)
        if (d.replacement == detour) return {hook_failure::same_detour};
    if (record.detours.size() == max_detours) return {hook_failure::too_many_detours};
    void* newest = record.detours.back().replacement;
    record.detours.push_back({detour, trampoline_slot});
    std::atomic_ref<void*>(*trampoline_slot).store(newest, std::memory_order_release);
    std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(record.page + chain_head_offset))
        .exchange(reinterpret_cast<std::uint64_t>(detour), std::memory_order_acq_rel);
    return {};
}

// Copies the overwritten instructions to the trampoline, relocated, and adds the jump back.
hook_result build_trampoline(hook_record& record, const decoded_instruction* decoded, std::uint8_t* out,
                             std::size_t& emitted) {
    std::uint8_t* const trampoline = record.page + trampoline_offset;
    const std::uint8_t* a = record.target;
    emitted = 0;
    for (std::uint32_t k = 0; k < record.instruction_count; ++k) {
        const decoded_instruction& d = decoded[k];
        const std::uint64_t length = d.length;
        std::uint8_t* copy = trampoline + emitted;
        record.trampoline_offsets[k] = static_cast<std::uint16_t>(emitted);
        if (d.short_branch) {
            const std::uint8_t* destination = a + length + static_cast<std::int8_t>(a[length - 1]);
            if (in_range(destination, record.target, record.length)) return {hook_failure::short_jump_inside};
            std::size_t size = 0;
            if (d.condition == -1) {
                out[emitted] = 0xE9;
                size = 5;
            } else {
                out[emitted] = 0x0F;
                out[emitted + 1] = static_cast<std::uint8_t>(0x80 | d.condition);
                size = 6;
            }
            const std::optional<std::int32_t> rel = memory::rel32(copy + size, destination);
            if (!rel) return {hook_failure::jump_out_of_reach};
            put32(out + emitted + size - 4, static_cast<std::uint32_t>(*rel));
            emitted += size;
        } else {
            std::memcpy(out + emitted, a, length);
            if (d.rel32_branch || d.rip_relative) {
                const std::uint8_t* destination = a + length + static_cast<std::int32_t>(get32(a + d.disp_offset));
                if (d.rel32_branch && in_range(destination, record.target, record.length))
                    return {hook_failure::jump_inside};
                const std::optional<std::int32_t> rel = memory::rel32(copy + length, destination);
                if (!rel) return {hook_failure::relative_out_of_reach};
                put32(out + emitted + d.disp_offset, static_cast<std::uint32_t>(*rel));
            }
            emitted += length;
        }
        a += length;
    }
    out[emitted] = 0xE9;
    const std::optional<std::int32_t> back = memory::rel32(trampoline + emitted + 5, record.target + record.length);
    if (!back) return {hook_failure::return_out_of_reach};
    put32(out + emitted + 1, static_cast<std::uint32_t>(*back));
    emitted += 5;
    return {};
}

// The code of a location's page, built for the page's address: the stub and the trampoline.
struct page_code {
    std::uint8_t stub[callback_stub_size > detour_stub_size ? callback_stub_size : detour_stub_size];
    std::size_t stub_length;
    std::uint8_t trampoline[trampoline_room + 64];
    std::size_t trampoline_length;
};

hook_result build_page_code(hook_record& record, const decoded_instruction* decoded, void* detour, page_code& code) {
    const hook_result built = build_trampoline(record, decoded, code.trampoline, code.trampoline_length);
    if (!built.ok()) return built;
    code.stub_length = detour ? detour_stub_size : callback_stub_size;
    if (code.stub_length > stub_room || code.trampoline_length > trampoline_room) return {hook_failure::too_large};
    if (detour) {
        build_detour_stub(*reinterpret_cast<std::uint8_t(*)[detour_stub_size]>(code.stub), detour);
        return {};
    }
    return build_callback_stub(*reinterpret_cast<std::uint8_t(*)[callback_stub_size]>(code.stub), record.page);
}

// Whether a page already holds this code; a detour stub's chain head is data and not compared.
bool page_holds(const std::uint8_t* page, const page_code& code, bool is_detour) {
    const std::size_t stub_code = is_detour ? chain_head_offset : code.stub_length;
    return std::memcmp(page + stub_offset, code.stub, stub_code) == 0 &&
           std::memcmp(page + trampoline_offset, code.trampoline, code.trampoline_length) == 0;
}

// The location's own inert page of the same kind, when its code is still exactly what this hook
// needs: a thread that passed the page before its restore may still be in it, and finds the same
// instructions. Taken out of the inert pages; null when there is none.
std::uint8_t* reuse_inert_page(hook_record& record, const decoded_instruction* decoded, void* detour,
                               page_code& code) {
    std::vector<inert_page>& pages = inert_pages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].target != record.target || pages[i].is_detour != record.is_detour) continue;
        record.page = pages[i].page;
        if (build_page_code(record, decoded, detour, code).ok() && page_holds(record.page, code, record.is_detour)) {
            pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(i));
            return record.page;
        }
    }
    record.page = nullptr;
    return nullptr;
}

// The instructions that the jump overwrites, decoded from the target on (at least 5 bytes). The
// decoder reads nothing past the readable code: a short function at the end of its page is
// refused rather than read, or patched, into the page after it.
hook_result decode_overwrite(hook_record& record, std::uint64_t code_bytes, decoded_instruction (&decoded)[max_instructions]) {
    const std::uint8_t* const limit = record.target + code_bytes;
    std::uint64_t total = 0;
    while (total < 5) {
        if (record.instruction_count == max_instructions) return {hook_failure::no_overwrite};
        decoded_instruction d = decode_instruction(record.target + total, limit);
        if (!d.ok) return {hook_failure::undecodable};
        record.game_offsets[record.instruction_count] = static_cast<std::uint8_t>(total);
        decoded[record.instruction_count++] = d;
        total += d.length;
    }
    if (total > max_overwrite) return {hook_failure::no_overwrite};
    record.length = total;
    return {};
}

// A new page where the jump written at the target reaches it, with its return byte and its code
// (a new page comes zeroed: no slots used).
hook_result make_page(hook_record& record, const decoded_instruction* decoded, void* detour, page_code& code) {
    const memory::near_search search{reinterpret_cast<std::uintptr_t>(record.target) & ~(allocation_granularity - 1),
                                     page_search_step, page_search_steps, true};
    auto* page =
        static_cast<std::uint8_t*>(memory::allocate_near(search, record.target + 5, page_size, PAGE_EXECUTE_READWRITE));
    if (!page) return {hook_failure::no_memory};
    record.page = page;
    const hook_result built = build_page_code(record, decoded, detour, code);
    if (!built.ok()) {
        VirtualFree(page, 0, MEM_RELEASE);
        record.page = nullptr;
        return built;
    }
    page[return_byte_offset] = 0xC3;
    std::memcpy(page + stub_offset, code.stub, code.stub_length);
    std::memcpy(page + trampoline_offset, code.trampoline, code.trampoline_length);
    return {};
}

// The page's data, each field with one atomic store: a thread that passed a reused page before
// its restore may still read it. The slots and the chain head come before the dispatcher slot
// that leads to them.
hook_result fill_page_data(hook_record& record, entry_callback entry, replacement_callback replacement, void* detour,
                           std::uint64_t user_value) {
    std::uint8_t* const page = record.page;
    record.slots = reinterpret_cast<callback_slots*>(page + slot_count_offset);
    if (!detour) {
        std::atomic_ref<std::uint32_t>(record.slots->count).store(0, std::memory_order_release);
        const hook_result added = add_callback(record.slots, entry, replacement, user_value);
        if (!added.ok()) return added;
    } else {
        std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(page + chain_head_offset))
            .store(reinterpret_cast<std::uint64_t>(detour), std::memory_order_release);
    }
    bool (*dispatcher)(std::uint64_t, callback_slots*, std::uint64_t*, std::uint64_t*) = dispatch;
    std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(page + dispatcher_slot_offset))
        .store(reinterpret_cast<std::uint64_t>(dispatcher), std::memory_order_release);
    FlushInstructionCache(GetCurrentProcess(), page, page_size);
    return {};
}

// A location made ready for its jump: the page (new, or its inert one taken again) with its code
// and data, the detour's trampoline slot set, the target's bytes saved. Nothing is written at the
// target yet.
struct prepared_location {
    hook_record record;
    bool reused;
};

// The page of a prepared location goes back where it came from: a location whose jump was never
// written has had no thread in its page but those of its earlier, inert life.
void give_back(prepared_location& prepared) {
    hook_record& record = prepared.record;
    if (prepared.reused) {
        make_inert(record.page, record.is_detour);
        inert_pages().push_back({record.target, record.page, record.is_detour, false});  // room: it was taken out
    } else {
        VirtualFree(record.page, 0, MEM_RELEASE);
    }
}

// A location that holds nothing yet: decode, make the page (or take its inert one again) and fill
// it (hook lock held).
hook_result prepare_location(std::uint8_t* target, std::uint64_t code_bytes, entry_callback entry,
                             replacement_callback replacement, void* detour, void** trampoline_slot,
                             std::uint64_t user_value, prepared_location& prepared) {
    hook_record& record = prepared.record;
    record = hook_record{};
    record.target = target;
    record.page_size = page_size;
    record.is_detour = detour != nullptr;
    decoded_instruction decoded[max_instructions];
    const hook_result decodable = decode_overwrite(record, code_bytes, decoded);
    if (!decodable.ok()) return decodable;

    page_code code;
    prepared.reused = reuse_inert_page(record, decoded, detour, code) != nullptr;
    if (!prepared.reused) {
        const hook_result made = make_page(record, decoded, detour, code);
        if (!made.ok()) return made;
    }
    const hook_result filled = fill_page_data(record, entry, replacement, detour, user_value);
    if (!filled.ok()) {
        give_back(prepared);
        return filled;
    }
    if (detour) {
        record.detours.reserve(max_detours);
        record.detours.push_back({detour, trampoline_slot});
        std::atomic_ref<void*>(*trampoline_slot).store(record.page + trampoline_offset, std::memory_order_release);
    }
    std::memcpy(record.saved_bytes, target, record.length);
    return {};
}

// A location that holds nothing yet, hooked (hook lock held).
hook_result hook_new_location(std::uint8_t* target, std::uint64_t code_bytes, entry_callback entry,
                              replacement_callback replacement, void* detour, void** trampoline_slot,
                              std::uint64_t user_value) {
    // Room in the list first, so that nothing can fail once the target is patched.
    hook_list().reserve(hook_list().size() + 1);
    prepared_location prepared;
    const hook_result ready =
        prepare_location(target, code_bytes, entry, replacement, detour, trampoline_slot, user_value, prepared);
    if (!ready.ok()) return ready;
    std::uint8_t patch[max_overwrite];
    jump_patch(prepared.record, patch);
    if (!write_with_threads_held(prepared.record, patch, true)) {
        give_back(prepared);
        return {hook_failure::protection_unchangeable};
    }
    hook_list().push_back(std::move(prepared.record));
    return {};
}

// The checks of a target that need no lock: the arguments, the main module, the memory's state.
// How many bytes from the target on may be decoded, in code_bytes.
hook_result check_target(std::uint8_t* target, entry_callback entry, replacement_callback replacement, void* detour,
                         void** trampoline_slot, std::uint64_t& code_bytes) {
    if (!target || (!entry && !replacement && !detour) || (detour && !trampoline_slot))
        return {hook_failure::invalid_callback};

    const memory::code_span module = memory::main_module_span();
    if (module.begin == module.end) return {hook_failure::main_module_unreadable};
    if (!detour && !module.holds(reinterpret_cast<std::uint64_t>(target))) return {hook_failure::outside_main_module};

    MEMORY_BASIC_INFORMATION info{};
    if (!VirtualQuery(target, &info, sizeof info) || info.State != MEM_COMMIT) return {hook_failure::not_committed};
    // Executable, and runnable without a fault: a guard page is neither.
    code_bytes = memory::accessible_bytes(target, decode_window, memory::page_access::run);
    if (code_bytes == 0) return {hook_failure::not_executable};
    return {};
}

hook_result install(void* target_address, entry_callback entry, replacement_callback replacement, void* detour,
                    void** trampoline_slot, std::uint64_t user_value) {
    auto* target = static_cast<std::uint8_t*>(target_address);
    std::uint64_t code_bytes = 0;
    const hook_result checked = check_target(target, entry, replacement, detour, trampoline_slot, code_bytes);
    if (!checked.ok()) return checked;

    // From the decoding of the target's bytes to the write of the jump, no other engine of the
    // process changes them.
    const engine_hold hold;
    if (hook_record* record = find_record(target))
        return add_to_location(*record, entry, replacement, detour, trampoline_slot, user_value);
    return hook_new_location(target, code_bytes, entry, replacement, detour, trampoline_slot, user_value);
}

// A detour of a batch that went onto a location hooked before the batch (or earlier in it).
struct chained_detour {
    hook_record* record;
    void* replacement;
};

// Takes the batch's work back, the last done first: the chained detours out of their chains, the
// prepared pages back (hook lock held).
void roll_back(std::vector<chained_detour>& chained, std::vector<prepared_location>& fresh) {
    for (std::size_t k = chained.size(); k-- > 0;) unchain_detour(*chained[k].record, chained[k].replacement);
    for (std::size_t k = fresh.size(); k-- > 0;) give_back(fresh[k]);
    chained.clear();
    fresh.clear();
}

}  // namespace

hook_batch_result install_detour_batch(std::span<const detour_request> requests) {
    const std::size_t n = requests.size();
    std::vector<std::uint64_t> code_bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        const detour_request& r = requests[i];
        const hook_result checked = check_target(static_cast<std::uint8_t*>(r.target), nullptr, nullptr,
                                                 r.replacement, r.trampoline_slot, code_bytes[i]);
        if (!checked.ok()) return {i, checked};
    }

    // One hold of both locks for the whole batch: the bytes of every target are decoded, saved and
    // patched with no other engine in between. Room in the lists first, so that nothing can fail
    // once the targets are patched; pointers into the hook list stay valid from here on.
    const engine_hold hold;
    hook_list().reserve(hook_list().size() + n);
    std::vector<prepared_location> fresh;
    fresh.reserve(n);
    std::vector<std::size_t> fresh_request;  // the request each prepared location came from
    fresh_request.reserve(n);
    std::vector<chained_detour> chained;
    chained.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const detour_request& r = requests[i];
        auto* target = static_cast<std::uint8_t*>(r.target);
        hook_record* record = find_record(target);
        for (prepared_location& p : fresh)
            if (p.record.target == target) record = &p.record;
        hook_result placed;
        if (record) {
            placed = add_to_location(*record, nullptr, nullptr, r.replacement, r.trampoline_slot, 0);
            if (placed.ok()) chained.push_back({record, r.replacement});
        } else {
            fresh.emplace_back();
            placed = prepare_location(target, code_bytes[i], nullptr, nullptr, r.replacement, r.trampoline_slot, 0,
                                      fresh.back());
            if (placed.ok())
                fresh_request.push_back(i);
            else
                fresh.pop_back();
        }
        if (!placed.ok()) {
            roll_back(chained, fresh);
            return {i, placed};
        }
    }

    std::vector<std::array<std::uint8_t, max_overwrite>> patches(fresh.size());
    std::vector<location_write> writes(fresh.size());
    for (std::size_t k = 0; k < fresh.size(); ++k) {
        std::uint8_t(&patch)[max_overwrite] = *reinterpret_cast<std::uint8_t(*)[max_overwrite]>(patches[k].data());
        jump_patch(fresh[k].record, patch);
        writes[k] = {&fresh[k].record, patches[k].data(), fresh[k].record.length};
    }
    const std::size_t written = write_all_with_threads_held(writes, true);
    if (written != writes.size()) {
        const std::size_t failed = fresh_request[written];
        roll_back(chained, fresh);
        return {failed, {hook_failure::protection_unchangeable}};
    }
    for (prepared_location& p : fresh) hook_list().push_back(std::move(p.record));
    return {};
}

hook_result install_detour(void* target, void* replacement, void** trampoline_slot) {
    return install(target, nullptr, nullptr, replacement, trampoline_slot, 0);
}

hook_result install_entry_callback(void* target, entry_callback callback, std::uint64_t user_value) {
    return install(target, callback, nullptr, nullptr, nullptr, user_value);
}

hook_result install_replacement(void* target, replacement_callback callback, std::uint64_t user_value) {
    return install(target, nullptr, callback, nullptr, nullptr, user_value);
}

}  // namespace bf::patch
