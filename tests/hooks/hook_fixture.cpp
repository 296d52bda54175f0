// Parked threads: a real thread of the process whose instruction pointer the test chooses.
#include "hook_fixture.h"

#include <atomic>

#include "patch/hook_engine.h"

namespace {

// Makes threads that appear to stand in the middle of a call. park starts one in spin_main, which
// lends part of its stack and enters lr_spin, then suspends it there and writes the chosen
// registers and a return address to lr_park_done. finish resumes it and waits, while
// lr_park_finish, running on that thread, stores the result and ends it. Both sides meet in the
// records array, looked up by thread id; a slot is handed out once and not given back.
struct park_record {
    std::atomic<DWORD> id{0};
    std::uint8_t* stack_area = nullptr;  // committed stack of the thread, for the parked call
    std::atomic<bool> ready{false};
    std::atomic<bool> done{false};
    std::uint64_t result = 0;
};

constexpr int max_parked = 64;
park_record records[max_parked];
std::atomic<int> records_used{0};

park_record* record_of(DWORD id) {
    for (int i = 0; i < records_used.load(); ++i)
        if (records[i].id.load() == id) return &records[i];
    return nullptr;
}

constexpr std::size_t stack_room = 16384;

DWORD WINAPI spin_main(void* arg) {
    auto* record = static_cast<park_record*>(arg);
    // Room for the parked call inside this frame, touched so that it is committed.
    alignas(16) volatile std::uint8_t area[stack_room];
    for (std::size_t i = 0; i < stack_room; i += 512) area[i] = 0;
    record->stack_area = const_cast<std::uint8_t*>(area);
    // Set after stack_area, because park reads stack_area as soon as it sees ready.
    record->ready.store(true);
    lr_spin();
    return 0;
}

bool in_spin(std::uint64_t rip) {
    auto spin = reinterpret_cast<std::uint64_t>(&lr_spin);
    return rip >= spin && rip < spin + 16;
}

}  // namespace

extern "C" [[noreturn]] void lr_park_finish(std::uint64_t result) {
    if (park_record* r = record_of(GetCurrentThreadId())) {
        r->result = result;
        r->done.store(true);
    }
    ExitThread(0);
}

namespace hook_test {

parked_thread park(const parked_state& state) {
    parked_thread t;
    int index = records_used.fetch_add(1);
    if (index >= max_parked) return t;
    park_record& record = records[index];
    t.handle = CreateThread(nullptr, 0, spin_main, &record, CREATE_SUSPENDED, &t.id);
    if (!t.handle) return t;
    // The thread is still suspended here, so its id is in place before it can look itself up in
    // lr_park_finish.
    record.id.store(t.id);
    ResumeThread(t.handle);
    while (!record.ready.load()) Sleep(1);

    alignas(16) static CONTEXT context;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        SuspendThread(t.handle);
        context.ContextFlags = CONTEXT_FULL;
        // ready is set before lr_spin is entered, so the thread may be caught while still in
        // spin_main. It is then let go and tried again; the break leaves it suspended.
        if (GetThreadContext(t.handle, &context) && in_spin(context.Rip)) break;
        ResumeThread(t.handle);
        Sleep(1);
    }
    // An entry rsp that looks like one right after a call: 8 mod 16, holding the return address.
    auto entry = ((reinterpret_cast<std::uint64_t>(record.stack_area) + stack_room / 2) & ~std::uint64_t{15}) - 8;
    *reinterpret_cast<std::uint64_t*>(entry) = reinterpret_cast<std::uint64_t>(&lr_park_done);
    for (std::size_t i = 0; i < state.pushed.size(); ++i)
        *reinterpret_cast<std::uint64_t*>(entry - 8 * (i + 1)) = state.pushed[i];
    context.Rip = reinterpret_cast<std::uint64_t>(state.rip);
    context.Rsp = entry + state.rsp_offset;
    context.Rcx = state.rcx;
    context.Rax = state.rax;
    context.Rdx = state.rdx;
    context.R8 = state.r8;
    context.R9 = state.r9;
    context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    SetThreadContext(t.handle, &context);
    return t;
}

std::uint64_t parked_rip(const parked_thread& t) {
    alignas(16) static CONTEXT context;
    context.ContextFlags = CONTEXT_CONTROL;
    if (!GetThreadContext(t.handle, &context)) return 0;
    return context.Rip;
}

parked_thread park_in_stub(std::uint8_t* page, std::uint64_t x, bool in_dispatcher) {
    using namespace bf::patch::hook_engine;
    parked_state s;
    s.rcx = x;
    s.pushed = {x, 0, 0, 0};  // rcx, rdx, r8, r9 in push order
    s.rsp_offset = -static_cast<std::int64_t>(32 + bf::patch::hook_engine::callback_frame);
    s.rip = page + bf::patch::hook_engine::callback_stub_call;
    if (in_dispatcher) {
        s.pushed.resize(4 + callback_frame / 8, 0);
        s.pushed.push_back(reinterpret_cast<std::uint64_t>(page + callback_stub_call + 6));  // after the call
        s.rsp_offset -= 8;
        s.rip = reinterpret_cast<std::uint8_t*>(reinterpret_cast<void*>(&bf::patch::hook_engine::dispatch));
    }
    s.rdx = reinterpret_cast<std::uint64_t>(page + bf::patch::hook_engine::slot_count_offset);
    parked_thread t = park(s);
    if (!t.handle) return t;
    // r8 and r9 point into the stub's frame; set them from the parked rsp.
    alignas(16) static CONTEXT c;
    c.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    if (!GetThreadContext(t.handle, &c)) return t;
    const std::uint64_t frame = c.Rsp + (in_dispatcher ? 8 : 0);
    c.R8 = frame + callback_frame;
    c.R9 = frame + bf::patch::hook_engine::callback_result_offset;
    SetThreadContext(t.handle, &c);
    return t;
}

std::size_t committed_hook_pages() {
    std::size_t n = 0;
    MEMORY_BASIC_INFORMATION info{};
    for (auto* p = reinterpret_cast<const std::uint8_t*>(0x10000); VirtualQuery(p, &info, sizeof info) != 0;
         p = static_cast<const std::uint8_t*>(info.BaseAddress) + info.RegionSize) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE && info.Protect == PAGE_EXECUTE_READWRITE)
            n += info.RegionSize / 4096;
    }
    return n;
}

bool finish(parked_thread& t, std::uint64_t& result) {
    ResumeThread(t.handle);
    bool ended = WaitForSingleObject(t.handle, 10000) == WAIT_OBJECT_0;
    CloseHandle(t.handle);
    park_record* r = record_of(t.id);
    t.handle = nullptr;
    // The handle is closed even after a time-out, so finish can be used once per thread. done
    // tells a call that returned through lr_park_finish from a thread that ended some other way.
    if (!ended || !r || !r->done.load()) return false;
    result = r->result;
    return true;
}

}  // namespace hook_test
