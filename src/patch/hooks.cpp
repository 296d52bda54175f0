// Installing detours, entry callbacks and replacements.
#include <atomic>
#include <cstring>

#include <windows.h>

#include "memory/memory.h"
#include "memory/reach.h"
#include "patch/code_bytes.h"
#include "patch/decoder.h"
#include "patch/hook_engine.h"
#include "patch/hooks.h"

namespace bf::mod {
namespace hook_engine {

namespace {

// At namespace scope, not function-local statics (see base/compat.h). The detach clean-up, which
// uses them, runs before the module's objects are destroyed.
std::timed_mutex lock_object;
std::vector<hook_record> list_object;

}  // namespace

std::timed_mutex& hook_lock() { return lock_object; }

std::vector<hook_record>& hook_list() { return list_object; }

hook_record* find_record(const void* target) {
    for (hook_record& r : hook_list())
        if (r.target == target) return &r;
    return nullptr;
}

}  // namespace hook_engine

namespace {

using namespace hook_engine;

bool in_range(const std::uint8_t* p, const std::uint8_t* begin, std::uint64_t length) {
    return p >= begin && p < begin + length;
}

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
            const std::optional<std::int32_t> rel = rel32(copy + size, destination);
            if (!rel) return {hook_failure::jump_out_of_reach};
            put32(out + emitted + size - 4, static_cast<std::uint32_t>(*rel));
            emitted += size;
        } else {
            std::memcpy(out + emitted, a, length);
            if (d.rel32_branch || d.rip_relative) {
                const std::uint8_t* destination = a + length + static_cast<std::int32_t>(get32(a + d.disp_offset));
                if (d.rel32_branch && in_range(destination, record.target, record.length))
                    return {hook_failure::jump_inside};
                const std::optional<std::int32_t> rel = rel32(copy + length, destination);
                if (!rel) return {hook_failure::relative_out_of_reach};
                put32(out + emitted + d.disp_offset, static_cast<std::uint32_t>(*rel));
            }
            emitted += length;
        }
        a += length;
    }
    out[emitted] = 0xE9;
    const std::optional<std::int32_t> back = rel32(trampoline + emitted + 5, record.target + record.length);
    if (!back) return {hook_failure::return_out_of_reach};
    put32(out + emitted + 1, static_cast<std::uint32_t>(*back));
    emitted += 5;
    return {};
}

// A location that holds nothing yet: decode, make the page, patch the target (hook lock held).
hook_result hook_new_location(std::uint8_t* target, entry_callback entry, replacement_callback replacement,
                              void* detour, void** trampoline_slot, std::uint64_t user_value) {
    hook_record record{};
    record.target = target;
    record.page_size = page_size;
    record.is_detour = detour != nullptr;

    decoded_instruction decoded[max_instructions];
    std::uint64_t total = 0;
    while (total < 5) {
        if (record.instruction_count == max_instructions) return {hook_failure::no_overwrite};
        decoded_instruction d = decode_instruction(target + total, target + 64);
        if (!d.ok) return {hook_failure::undecodable};
        record.game_offsets[record.instruction_count] = static_cast<std::uint8_t>(total);
        decoded[record.instruction_count++] = d;
        total += d.length;
    }
    if (total > max_overwrite) return {hook_failure::no_overwrite};
    record.length = total;

    prepare_hook_context();
    // The page lies where the jump written at the target reaches it.
    const near_search search{reinterpret_cast<std::uintptr_t>(target) & ~(allocation_granularity - 1), page_search_step,
                             page_search_steps, true};
    auto* page = static_cast<std::uint8_t*>(allocate_near(search, target + 5, page_size, PAGE_EXECUTE_READWRITE));
    if (!page) return {hook_failure::no_memory};
    record.page = page;
    auto release = [&](hook_result result) {
        VirtualFree(page, 0, MEM_RELEASE);
        return result;
    };

    // The page: empty slots, result pair, return byte, dispatcher slot.
    record.slots = reinterpret_cast<callback_slots*>(page + slot_count_offset);
    std::memset(page + result_word_offset, 0, slots_offset + sizeof(callback_slot) * max_slots - result_word_offset);
    if (!detour) {
        const hook_result added = add_callback(record.slots, entry, replacement, user_value);
        if (!added.ok()) return release(added);
    }
    page[return_byte_offset] = 0xC3;
    void (*dispatcher)(std::uint64_t, callback_slots*, std::uint64_t*, std::uint64_t*) = dispatch;
    std::memcpy(page + dispatcher_slot_offset, &dispatcher, 8);

    std::uint8_t trampoline[trampoline_room + 64];
    std::size_t trampoline_length = 0;
    const hook_result built = build_trampoline(record, decoded, trampoline, trampoline_length);
    if (!built.ok()) return release(built);

    std::uint8_t detour_stub[detour_stub_size];
    std::uint8_t callback_stub[callback_stub_size];
    const std::uint8_t* stub = nullptr;
    std::size_t stub_length = 0;
    if (detour) {
        build_detour_stub(detour_stub, detour);
        stub = detour_stub;
        stub_length = detour_stub_size;
    } else {
        stub = callback_stub;
        stub_length = callback_stub_size;
    }
    if (stub_length > stub_room || trampoline_length > trampoline_room) return release({hook_failure::too_large});
    if (!detour) {
        const hook_result stub_built = build_callback_stub(callback_stub, page);
        if (!stub_built.ok()) return release(stub_built);
    }

    std::memcpy(page + stub_offset, stub, stub_length);
    std::memcpy(page + trampoline_offset, trampoline, trampoline_length);
    FlushInstructionCache(GetCurrentProcess(), page, page_size);

    if (detour) {
        record.detours.reserve(max_detours);
        record.detours.push_back({detour, trampoline_slot});
        std::atomic_ref<void*>(*trampoline_slot).store(page + trampoline_offset, std::memory_order_release);
    }
    std::memcpy(record.saved_bytes, target, record.length);

    std::uint8_t patch[max_overwrite];
    std::memset(patch, 0x90, record.length);
    patch[0] = 0xE9;
    put32(patch + 1, static_cast<std::uint32_t>(*rel32(target + 5, page)));

    // Room in the list first, so that nothing can fail once the target is patched.
    hook_list().reserve(hook_list().size() + 1);
    if (!write_with_threads_held(record, patch, true)) return release({hook_failure::protection_unchangeable});
    hook_list().push_back(std::move(record));
    return {};
}

struct main_module_view {
    const std::uint8_t* base = nullptr;
    std::uint32_t size = 0;
};

main_module_view main_module() {
    main_module_view view;
    auto* base = reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr));
    if (!base || base[0] != 'M' || base[1] != 'Z') return view;
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    view.base = base;
    view.size = nt->OptionalHeader.SizeOfImage;
    return view;
}

hook_result install(void* target_address, entry_callback entry, replacement_callback replacement, void* detour,
                    void** trampoline_slot, std::uint64_t user_value) {
    auto* target = static_cast<std::uint8_t*>(target_address);
    if (!target || (!entry && !replacement && !detour) || (detour && !trampoline_slot))
        return {hook_failure::invalid_callback};

    const main_module_view module = main_module();
    if (!module.base || module.size == 0) return {hook_failure::main_module_unreadable};
    if (!detour && !in_range(target, module.base, module.size)) return {hook_failure::outside_main_module};

    MEMORY_BASIC_INFORMATION info{};
    if (!VirtualQuery(target, &info, sizeof info) || info.State != MEM_COMMIT) return {hook_failure::not_committed};
    switch (info.Protect & 0xFF) {
    case PAGE_EXECUTE:
    case PAGE_EXECUTE_READ:
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY:
        break;
    default:
        return {hook_failure::not_executable};
    }

    std::lock_guard<std::timed_mutex> hold(hook_lock());
    if (hook_record* record = find_record(target))
        return add_to_location(*record, entry, replacement, detour, trampoline_slot, user_value);
    return hook_new_location(target, entry, replacement, detour, trampoline_slot, user_value);
}

}  // namespace

hook_result install_detour(void* target, void* replacement, void** trampoline_slot) {
    return install(target, nullptr, nullptr, replacement, trampoline_slot, 0);
}

hook_result install_entry_callback(void* target, entry_callback callback, std::uint64_t user_value) {
    return install(target, callback, nullptr, nullptr, nullptr, user_value);
}

hook_result install_replacement(void* target, replacement_callback callback, std::uint64_t user_value) {
    return install(target, nullptr, callback, nullptr, nullptr, user_value);
}

}  // namespace bf::mod
