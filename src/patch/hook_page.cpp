// The hook page's stubs, the callback dispatcher, the in-flight counter and the per-thread hook
// context.
#include <atomic>
#include <cstring>

#include <windows.h>
#include <intrin.h>

#include "memory/reach.h"
#include "patch/code_bytes.h"
#include "patch/hook_engine.h"
#include "patch/hooks.h"

namespace bf::mod {
namespace hook_engine {
namespace {

std::atomic<std::uint32_t> in_flight{0};

// The hook context lives in a TLS slot. Slots below 64 sit in the thread's own block, so that
// reading and writing them neither allocates nor touches the thread's last error.
constexpr DWORD no_index = TLS_OUT_OF_INDEXES;
constexpr DWORD teb_tls_slots = 0x1480;
std::atomic<DWORD> context_index{no_index};

void* context_get() {
    DWORD index = context_index.load(std::memory_order_acquire);
    if (index == no_index) return nullptr;
    if (index < 64) return reinterpret_cast<void*>(__readgsqword(teb_tls_slots + index * 8));
    DWORD last_error = GetLastError();
    void* value = TlsGetValue(index);
    SetLastError(last_error);
    return value;
}

void context_set(void* value) {
    DWORD index = context_index.load(std::memory_order_acquire);
    if (index == no_index) return;
    if (index < 64) {
        __writegsqword(teb_tls_slots + index * 8, reinterpret_cast<std::uint64_t>(value));
        return;
    }
    DWORD last_error = GetLastError();
    TlsSetValue(index, value);
    SetLastError(last_error);
}

void put64(std::uint8_t* at, std::uint64_t value) { std::memcpy(at, &value, 8); }

// The callback stub with its addresses and displacements still zero.
constexpr std::uint8_t callback_stub_template[callback_stub_size] = {
    0x51, 0x52, 0x41, 0x50, 0x41, 0x51,                          // push rcx, rdx, r8, r9
    0x48, 0x83, 0xEC, 0x68,                                      // sub rsp, 0x68
    0xF3, 0x0F, 0x7F, 0x44, 0x24, 0x20,                          // movdqu [rsp+0x20], xmm0
    0xF3, 0x0F, 0x7F, 0x4C, 0x24, 0x30,                          // movdqu [rsp+0x30], xmm1
    0xF3, 0x0F, 0x7F, 0x54, 0x24, 0x40,                          // movdqu [rsp+0x40], xmm2
    0xF3, 0x0F, 0x7F, 0x5C, 0x24, 0x50,                          // movdqu [rsp+0x50], xmm3
    0x4C, 0x8D, 0x44, 0x24, 0x68,                                // lea r8, [rsp+0x68]
    0x48, 0xBA, 0, 0, 0, 0, 0, 0, 0, 0,                          // mov rdx, page + 0x400
    0x49, 0xB9, 0, 0, 0, 0, 0, 0, 0, 0,                          // mov r9, page + 0x3F0
    0xFF, 0x15, 0, 0, 0, 0,                                      // call [page + 0x0F8]
    0x83, 0x3D, 0, 0, 0, 0, 0x00,                                // cmp dword [page + 0x3F8], 0
    0x0F, 0x85, 0, 0, 0, 0,                                      // jne replaced
    0xF3, 0x0F, 0x6F, 0x44, 0x24, 0x20,                          // movdqu xmm0, [rsp+0x20]
    0xF3, 0x0F, 0x6F, 0x4C, 0x24, 0x30,                          // movdqu xmm1, [rsp+0x30]
    0xF3, 0x0F, 0x6F, 0x54, 0x24, 0x40,                          // movdqu xmm2, [rsp+0x40]
    0xF3, 0x0F, 0x6F, 0x5C, 0x24, 0x50,                          // movdqu xmm3, [rsp+0x50]
    0x48, 0x83, 0xC4, 0x68,                                      // add rsp, 0x68
    0x41, 0x59, 0x41, 0x58, 0x5A, 0x59,                          // pop r9, r8, rdx, rcx
    0xE9, 0, 0, 0, 0,                                            // jmp page + 0x100
    0x48, 0x8B, 0x05, 0, 0, 0, 0,                                // replaced: mov rax, [page + 0x3F0]
    0xF3, 0x0F, 0x6F, 0x44, 0x24, 0x20,
    0xF3, 0x0F, 0x6F, 0x4C, 0x24, 0x30,
    0xF3, 0x0F, 0x6F, 0x54, 0x24, 0x40,
    0xF3, 0x0F, 0x6F, 0x5C, 0x24, 0x50,
    0x48, 0x83, 0xC4, 0x68,
    0x41, 0x59, 0x41, 0x58, 0x5A, 0x59,
    0xC3,                                                        // ret to the hooked call's caller
};

// Where the callback stub's fields sit, and the page offsets they point at.
constexpr std::size_t slots_immediate = 0x29;
constexpr std::size_t result_immediate = 0x33;
struct relative_field {
    std::size_t field;        // offset of the 32-bit displacement in the stub
    std::size_t end;          // end of its instruction (what the displacement counts from)
    std::size_t destination;  // page offset it must reach
};
constexpr relative_field call_dispatcher{0x3D, 0x41, dispatcher_slot_offset};
constexpr relative_field test_replaced{0x43, 0x48, replaced_flag_offset};
constexpr relative_field to_replaced_path{0x4A, 0x4E, 0x75};
constexpr relative_field to_trampoline{0x71, 0x75, trampoline_offset};
constexpr relative_field load_result{0x78, 0x7C, result_word_offset};

bool fill(std::uint8_t* stub, std::uint8_t* page, const relative_field& f) {
    const std::optional<std::int32_t> displacement = rel32(page + f.end, page + f.destination);
    if (!displacement) return false;
    put32(stub + f.field, static_cast<std::uint32_t>(*displacement));
    return true;
}

}  // namespace

void build_detour_stub(std::uint8_t (&stub)[detour_stub_size], void* replacement) {
    const std::uint8_t head[8] = {0xFF, 0x25, 0x02, 0x00, 0x00, 0x00, 0x90, 0x90};
    std::memcpy(stub, head, sizeof head);
    put64(stub + chain_head_offset, reinterpret_cast<std::uint64_t>(replacement));
}

hook_result build_callback_stub(std::uint8_t (&stub)[callback_stub_size], std::uint8_t* page) {
    std::memcpy(stub, callback_stub_template, callback_stub_size);
    put64(stub + slots_immediate, reinterpret_cast<std::uint64_t>(page + slot_count_offset));
    put64(stub + result_immediate, reinterpret_cast<std::uint64_t>(page + result_word_offset));
    if (!fill(stub, page, to_trampoline)) return {hook_failure::trampoline_out_of_reach};
    if (!fill(stub, page, to_replaced_path)) return {hook_failure::replacement_path_out_of_reach};
    // The remaining three point into the page's own data; they always fit.
    fill(stub, page, call_dispatcher);
    fill(stub, page, test_replaced);
    fill(stub, page, load_result);
    return {};
}

void store_slot(callback_slot& slot, std::uint64_t entry, std::uint64_t replacement, std::uint64_t user_value) {
    // User value first, then the callback: a running dispatcher that sees the callback also sees
    // its user value.
    std::atomic_ref<std::uint64_t>(slot.user_value).store(user_value, std::memory_order_release);
    std::atomic_ref<std::uint64_t>(slot.replacement).store(replacement, std::memory_order_release);
    std::atomic_ref<std::uint64_t>(slot.entry).store(entry, std::memory_order_release);
}

void dispatch(std::uint64_t first_argument, callback_slots* slots, std::uint64_t* saved_registers,
              std::uint64_t* result_word) {
    in_flight.fetch_add(1, std::memory_order_seq_cst);
    void* previous = context_get();
    context_set(saved_registers);
    std::uint32_t* replaced_flag = reinterpret_cast<std::uint32_t*>(result_word + 1);
    if (result_word) std::atomic_ref<std::uint32_t>(*replaced_flag).store(0, std::memory_order_relaxed);

    std::uint32_t n = std::atomic_ref<std::uint32_t>(slots->count).load(std::memory_order_acquire);
    for (std::uint32_t i = 0; i < n && i < max_slots; ++i) {
        callback_slot& slot = slots->slot[i];
        std::uint64_t replacement = std::atomic_ref<std::uint64_t>(slot.replacement).load(std::memory_order_acquire);
        if (replacement) {
            std::uint64_t user = std::atomic_ref<std::uint64_t>(slot.user_value).load(std::memory_order_acquire);
            std::uint64_t result = 0;
            if (reinterpret_cast<replacement_callback>(replacement)(first_argument, user, &result)) {
                if (result_word) {
                    std::atomic_ref<std::uint64_t>(*result_word).store(result, std::memory_order_relaxed);
                    std::atomic_ref<std::uint32_t>(*replaced_flag).store(1, std::memory_order_relaxed);
                }
                break;
            }
            continue;
        }
        std::uint64_t entry = std::atomic_ref<std::uint64_t>(slot.entry).load(std::memory_order_acquire);
        if (entry) {
            std::uint64_t user = std::atomic_ref<std::uint64_t>(slot.user_value).load(std::memory_order_acquire);
            reinterpret_cast<entry_callback>(entry)(first_argument, user);
        }
    }

    context_set(previous);
    in_flight.fetch_sub(1, std::memory_order_seq_cst);
}

void prepare_hook_context() {
    if (context_index.load(std::memory_order_acquire) != no_index) return;
    context_index.store(TlsAlloc(), std::memory_order_release);
}

}  // namespace hook_engine

void release_hook_context() {
    const DWORD index = hook_engine::context_index.exchange(hook_engine::no_index, std::memory_order_acq_rel);
    if (index != hook_engine::no_index) TlsFree(index);
}

std::uint32_t callbacks_in_flight() { return hook_engine::in_flight.load(std::memory_order_seq_cst); }

bool callbacks_idle() { return callbacks_in_flight() == 0; }

const std::uint64_t* hook_context() { return static_cast<const std::uint64_t*>(hook_engine::context_get()); }

}  // namespace bf::mod
