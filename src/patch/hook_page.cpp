// The hook page's stubs, the callback dispatcher, the in-flight counter and the per-thread hook
// context.
#include <atomic>
#include <cstring>

#include <windows.h>

#include "base/compat.h"
#include "memory/reach.h"
#include "patch/code_bytes.h"
#include "patch/hook_engine.h"
#include "patch/hook_control.h"

namespace bf::patch {
namespace hook_engine {
namespace {

// The calls in flight, counted per thread: a thread takes a counter of its own, a cache line to
// itself, at its first call of the dispatcher, and from then on it alone writes it, with plain
// stores. Threads that call hooks at once then share no line, and a call pays no locked
// instruction. A thread that finds every counter taken counts on the shared one, with locked adds.
// A counter stays its thread's until the module is freed (a thread's end is not seen here).
//
// The sum over the counters is the number in flight. Read while the other threads are held (the
// free of the inert pages) it is exact; read without a hold, a call that began in the last moment
// may not show yet (its store still on its way out of its processor), but one that began before a
// page was made inert and still runs does: a thread's counter went up before it read the page's
// slots.
struct alignas(64) flight_counter {
    std::atomic<std::uint32_t> calls;
    std::atomic<std::uint32_t> taken;
};
constexpr std::size_t flight_counters = 256;
flight_counter own_counters[flight_counters];
flight_counter shared_counter;

// The first free counter, or the shared one (on a game thread: it allocates nothing and leaves
// the last error as it was).
flight_counter* take_counter() {
    for (flight_counter& c : own_counters) {
        std::uint32_t free = 0;
        if (c.taken.load(std::memory_order_relaxed) == 0 &&
            c.taken.compare_exchange_strong(free, 1, std::memory_order_acq_rel))
            return &c;
    }
    return &shared_counter;
}

void count_in(flight_counter* c) {
    if (c == &shared_counter) {
        c->calls.fetch_add(1, std::memory_order_seq_cst);
        return;
    }
    c->calls.store(c->calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // Before the page's slots are read (see above); the processor keeps the order of a store
    // before later loads only as far as its store buffer, which a hold of the thread empties.
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void count_out(flight_counter* c) {
    if (c == &shared_counter) {
        c->calls.fetch_sub(1, std::memory_order_seq_cst);
        return;
    }
    c->calls.store(c->calls.load(std::memory_order_relaxed) - 1, std::memory_order_release);
}

// The hook context and the in-flight counter of the calling thread: per-thread variables of the
// module's TLS block (base/compat.h), which neither allocate nor touch the thread's last error.
// The system makes the threads' blocks as small heap blocks side by side, and every dispatch
// writes its thread's context: padded to cache lines of its own, threads calling hooks at once do
// not share one.
struct padded_context {
    char before[64];
    hook_registers* context;
    flight_counter* counter;
    char after[48];
};
BF_THREAD_OWN padded_context thread_context;

void put64(std::uint8_t* at, std::uint64_t value) { std::memcpy(at, &value, 8); }

// The callback stub with its addresses and displacements still zero. Each call keeps its result
// word in its own frame and gets the dispatcher's answer in al, so that threads running one page
// at the same time share nothing in it.
constexpr std::uint8_t callback_stub_template[callback_stub_size] = {
    0x51, 0x52, 0x41, 0x50, 0x41, 0x51,                          // push rcx, rdx, r8, r9
    0x48, 0x83, 0xEC, 0x78,                                      // sub rsp, 0x78
    0xF3, 0x0F, 0x7F, 0x44, 0x24, 0x20,                          // movdqu [rsp+0x20], xmm0
    0xF3, 0x0F, 0x7F, 0x4C, 0x24, 0x30,                          // movdqu [rsp+0x30], xmm1
    0xF3, 0x0F, 0x7F, 0x54, 0x24, 0x40,                          // movdqu [rsp+0x40], xmm2
    0xF3, 0x0F, 0x7F, 0x5C, 0x24, 0x50,                          // movdqu [rsp+0x50], xmm3
    0x4C, 0x8D, 0x44, 0x24, 0x78,                                // lea r8, [rsp+0x78] (saved registers)
    0x4C, 0x8D, 0x4C, 0x24, 0x60,                                // lea r9, [rsp+0x60] (result word)
    0x48, 0xBA, 0, 0, 0, 0, 0, 0, 0, 0,                          // mov rdx, page + 0x400
    0x31, 0xC0,                                                  // xor eax, eax: an inert page's call
                                                                 // (the return byte) answers "not handled"
    0xFF, 0x15, 0, 0, 0, 0,                                      // call [page + 0x0F8]
    0x84, 0xC0,                                                  // test al, al
    0x0F, 0x85, 0, 0, 0, 0,                                      // jnz replaced
    0xF3, 0x0F, 0x6F, 0x44, 0x24, 0x20,                          // movdqu xmm0, [rsp+0x20]
    0xF3, 0x0F, 0x6F, 0x4C, 0x24, 0x30,                          // movdqu xmm1, [rsp+0x30]
    0xF3, 0x0F, 0x6F, 0x54, 0x24, 0x40,                          // movdqu xmm2, [rsp+0x40]
    0xF3, 0x0F, 0x6F, 0x5C, 0x24, 0x50,                          // movdqu xmm3, [rsp+0x50]
    0x48, 0x83, 0xC4, 0x78,                                      // add rsp, 0x78
    0x41, 0x59, 0x41, 0x58, 0x5A, 0x59,                          // pop r9, r8, rdx, rcx
    0xE9, 0, 0, 0, 0,                                            // jmp page + 0x100
    0x48, 0x8B, 0x44, 0x24, 0x60,                                // replaced: mov rax, [rsp+0x60]
    0xF3, 0x0F, 0x6F, 0x44, 0x24, 0x20,
    0xF3, 0x0F, 0x6F, 0x4C, 0x24, 0x30,
    0xF3, 0x0F, 0x6F, 0x54, 0x24, 0x40,
    0xF3, 0x0F, 0x6F, 0x5C, 0x24, 0x50,
    0x48, 0x83, 0xC4, 0x78,
    0x41, 0x59, 0x41, 0x58, 0x5A, 0x59,
    0xC3,                                                        // ret to the hooked call's caller
};
static_assert(callback_stub_template[callback_stub_call] == 0xFF && callback_stub_template[9] == callback_frame);

// Where the callback stub's fields sit, and the page offsets they point at.
constexpr std::size_t slots_immediate = 0x2E;
struct relative_field {
    std::size_t field;        // offset of the 32-bit displacement in the stub
    std::size_t end;          // end of its instruction (what the displacement counts from)
    std::size_t destination;  // page offset it must reach
};
constexpr relative_field call_dispatcher{0x3A, 0x3E, dispatcher_slot_offset};
constexpr relative_field to_replaced_path{0x42, 0x46, 0x6D};
constexpr relative_field to_trampoline{0x69, 0x6D, trampoline_offset};

bool fill(std::uint8_t* stub, std::uint8_t* page, const relative_field& f) {
    const std::optional<std::int32_t> displacement = memory::rel32(page + f.end, page + f.destination);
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
    if (!fill(stub, page, to_trampoline)) return {hook_failure::trampoline_out_of_reach};
    if (!fill(stub, page, to_replaced_path)) return {hook_failure::replacement_path_out_of_reach};
    // The dispatcher slot lies in the page itself; it always fits.
    fill(stub, page, call_dispatcher);
    return {};
}

void store_slot(callback_slot& slot, std::uint64_t entry, std::uint64_t replacement, std::uint64_t user_value) {
    // User value first, then the callback: a running dispatcher that sees the callback also sees
    // its user value.
    std::atomic_ref<std::uint64_t>(slot.user_value).store(user_value, std::memory_order_release);
    std::atomic_ref<std::uint64_t>(slot.replacement).store(replacement, std::memory_order_release);
    std::atomic_ref<std::uint64_t>(slot.entry).store(entry, std::memory_order_release);
}

bool dispatch(std::uint64_t first_argument, callback_slots* slots, std::uint64_t* saved_registers,
              std::uint64_t* result_word) {
    padded_context& own = thread_own(thread_context);
    flight_counter* counter = own.counter;
    if (counter == nullptr) counter = own.counter = take_counter();
    count_in(counter);
    hook_registers*& context = own.context;
    hook_registers* const previous = context;
    context = reinterpret_cast<hook_registers*>(saved_registers);

    bool handled = false;
    const std::uint32_t n = std::atomic_ref<std::uint32_t>(slots->count).load(std::memory_order_acquire);
    for (std::uint32_t i = 0; i < n && i < max_slots; ++i) {
        callback_slot& slot = slots->slot[i];
        const std::uint64_t replacement =
            std::atomic_ref<std::uint64_t>(slot.replacement).load(std::memory_order_acquire);
        if (replacement) {
            const std::uint64_t user = std::atomic_ref<std::uint64_t>(slot.user_value).load(std::memory_order_acquire);
            std::uint64_t result = 0;
            if (reinterpret_cast<replacement_callback>(replacement)(first_argument, user, &result)) {
                *result_word = result;
                handled = true;
                break;
            }
            continue;
        }
        const std::uint64_t entry = std::atomic_ref<std::uint64_t>(slot.entry).load(std::memory_order_acquire);
        if (entry) {
            const std::uint64_t user = std::atomic_ref<std::uint64_t>(slot.user_value).load(std::memory_order_acquire);
            reinterpret_cast<entry_callback>(entry)(first_argument, user);
        }
    }

    context = previous;
    count_out(counter);
    return handled;
}

memory::code_span dispatcher_code() {
    memory::code_span range{0, 0};
    DWORD64 image = 0;
    const auto at = reinterpret_cast<DWORD64>(reinterpret_cast<void*>(&dispatch));
    if (const RUNTIME_FUNCTION* f = RtlLookupFunctionEntry(at, &image, nullptr)) {
        range.begin = image + f->BeginAddress;
        range.end = image + f->EndAddress;
    }
    return range;
}

}  // namespace hook_engine

std::uint32_t callbacks_in_flight() {
    std::uint32_t calls = hook_engine::shared_counter.calls.load(std::memory_order_seq_cst);
    for (const hook_engine::flight_counter& c : hook_engine::own_counters) calls += c.calls.load(std::memory_order_acquire);
    return calls;
}

bool callbacks_idle() { return callbacks_in_flight() == 0; }

hook_registers* hook_context() { return thread_own(hook_engine::thread_context).context; }

}  // namespace bf::patch
