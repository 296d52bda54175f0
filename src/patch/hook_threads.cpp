// Holding the process's other threads: while a patch or a restore is written, so that none of them
// resumes in the middle of bytes that changed under it, and while the shutdown looks for threads
// inside hook pages.
//
// Between the first suspension and the last resume nothing here may wait for another thread: no
// heap, no log, no growing string. Everything that needs memory is fixed-size and static; the
// hook lock (held by every caller) keeps two holders from sharing it.
#include <atomic>
#include <vector>

#include <windows.h>

#include "memory/memory.h"
#include "patch/hook_control.h"
#include "patch/hook_engine.h"
#include "patch/thread_walk.h"

namespace bf::patch {
namespace hook_engine {
namespace {

constexpr std::size_t max_held = 1024;
HANDLE held[max_held];
std::uint64_t held_rip[max_held];
std::size_t held_count = 0;
DWORD listed_ids[max_held];
alignas(16) CONTEXT context;

std::atomic<std::uint64_t> skipped{0};
std::atomic<std::uint64_t> moved{0};

constexpr DWORD hold_access =
    THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT | THREAD_QUERY_INFORMATION | SYNCHRONIZE;

// The snapshot unless a caller asks for the list: under Wine the list also hands out threads that
// are still being made, and reading the context of such a thread once it is suspended waits for
// ever (README, "On Linux under Wine").
thread_walk chosen_walk = thread_walk::snapshot;

void skip() { skipped.fetch_add(1, std::memory_order_relaxed); }

// Suspends one thread and keeps its handle; false when the handle is not kept (the caller closes it).
bool hold(HANDLE h) {
    if (held_count == max_held) {
        skip();
        return false;
    }
    if (SuspendThread(h) == static_cast<DWORD>(-1)) {
        // A thread that has ended is no danger; any other is.
        if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0) skip();
        return false;
    }
    held[held_count++] = h;
    return true;
}

// The thread behind a handle from the list: held, or left alone because it is this thread, has
// ended or has not started; false when the handle is not kept.
bool hold_listed(HANDLE h) {
    switch (standing_of(h)) {
    case thread_standing::runs: return hold(h);
    case thread_standing::unknown: skip(); return false;  // it might be this thread: not suspended
    default: return false;
    }
}

// Walks the system's list; a thread made by a thread not yet held joins its end and is found too.
void hold_from_thread_list(next_thread_call next_thread) {
    HANDLE cursor = nullptr;
    bool cursor_held = false;
    for (;;) {
        HANDLE next = nullptr;
        const LONG status = next_thread(GetCurrentProcess(), cursor, hold_access, 0, 0, &next);
        if (cursor && !cursor_held) CloseHandle(cursor);
        if (status != 0) {
            // Not the end of the list: the threads after this point cannot be reached.
            if (status != no_more_threads) skip();
            return;
        }
        cursor = next;
        cursor_held = hold_listed(next);
    }
}

// The snapshot is taken before the first suspension (and the suspending hold): making it allocates.
std::size_t list_from_snapshot() {
    std::size_t listed = 0;
    const auto keep = [](DWORD id, void* count) {
        std::size_t& n = *static_cast<std::size_t*>(count);
        if (n < max_held)
            listed_ids[n++] = id;
        else
            skip();
    };
    if (!list_other_threads(keep, &listed)) skip();
    return listed;
}

void hold_from_snapshot(std::size_t listed) {
    for (std::size_t i = 0; i < listed; ++i) {
        HANDLE h = nullptr;
        switch (open_listed_thread(listed_ids[i], hold_access, h)) {
        case listed_thread::opened:
            if (!hold(h)) CloseHandle(h);
            break;
        case listed_thread::refused: skip(); break;  // a thread that ended since is no danger; any other is
        default: break;
        }
    }
}

// Where an instruction pointer has to go, or null when it stays.
std::uint8_t* moved_ip(const hook_record& r, std::uint64_t ip, bool to_trampoline) {
    std::uint8_t* trampoline = r.page + trampoline_offset;
    // A thread that took the target's jump but not yet the stub's first instruction re-enters
    // the game's code, which is what it would have run anyway.
    if (!to_trampoline && ip == reinterpret_cast<std::uint64_t>(r.page + stub_offset)) return r.target;
    for (std::uint32_t k = 0; k < r.instruction_count; ++k) {
        if (to_trampoline) {
            // The first instruction's address becomes the jump to the stub, which is right.
            if (k > 0 && ip == reinterpret_cast<std::uint64_t>(r.target + r.game_offsets[k]))
                return trampoline + r.trampoline_offsets[k];
        } else if (ip == reinterpret_cast<std::uint64_t>(trampoline + r.trampoline_offsets[k])) {
            return r.target + r.game_offsets[k];
        }
    }
    return nullptr;
}

// The writes inside the protection changes: the other threads held once, each thread inside
// overwritten bytes moved (a thread lies inside one location at most), the bytes swapped, the
// threads let go.
void write_holding_threads(std::span<const location_write> writes, bool to_trampoline) {
    const std::size_t n = hold_threads();
    for (std::size_t i = 0; i < n; ++i) {
        for (const location_write& w : writes) {
            std::uint8_t* to = moved_ip(*w.record, held_ip(i), to_trampoline);
            if (!to) continue;
            if (move_held_ip(i, reinterpret_cast<std::uint64_t>(to)))
                moved.fetch_add(1, std::memory_order_relaxed);
            else
                skip();
            break;
        }
    }
    for (const location_write& w : writes) {
        atomic_patch_write(w.record->target, w.bytes, w.length);
        FlushInstructionCache(GetCurrentProcess(), w.record->target, w.length);
    }
    release_threads();
}

// Puts back the protection of the first `count` writes' targets, the last changed first: two
// targets on one page saw each other's change.
void put_back_protections(std::span<const location_write> writes, const memory::code_protection* saved, std::size_t count) {
    for (std::size_t k = count; k-- > 0;) memory::put_protection_back(writes[k].record->target, writes[k].length, saved[k]);
}

}  // namespace

bool use_thread_walk(thread_walk walk) {
    chosen_walk = walk;
    return walk == thread_walk::snapshot || system_thread_list() != nullptr;
}

std::size_t hold_threads() {
    held_count = 0;
    // The system's list walks the threads of this process alone, in the order they were made; the
    // snapshot lists every thread of every process (patch/thread_walk.h).
    const next_thread_call system_list = system_thread_list();
    if (chosen_walk == thread_walk::thread_list && system_list) {
        begin_suspending_threads();
        hold_from_thread_list(system_list);
    } else {
        const std::size_t listed = list_from_snapshot();
        begin_suspending_threads();
        hold_from_snapshot(listed);
    }
    for (std::size_t i = 0; i < held_count; ++i) {
        // Asking for the context also waits until the suspension has really taken effect.
        context.ContextFlags = CONTEXT_CONTROL;
        if (GetThreadContext(held[i], &context)) {
            held_rip[i] = context.Rip;
        } else {
            held_rip[i] = 0;
            skip();
        }
    }
    return held_count;
}

std::uint64_t held_ip(std::size_t i) { return held_rip[i]; }

void* held_thread(std::size_t i) { return held[i]; }

bool move_held_ip(std::size_t i, std::uint64_t to) {
    context.ContextFlags = CONTEXT_CONTROL;
    if (held_rip[i] == 0 || !GetThreadContext(held[i], &context)) return false;
    context.Rip = to;
    context.ContextFlags = CONTEXT_CONTROL;
    if (!SetThreadContext(held[i], &context)) return false;
    held_rip[i] = to;
    return true;
}

void release_threads() {
    for (std::size_t i = 0; i < held_count; ++i) {
        ResumeThread(held[i]);
        CloseHandle(held[i]);
    }
    held_count = 0;
    end_suspending_threads();
}

std::size_t write_all_with_threads_held(std::span<const location_write> writes, bool to_trampoline) {
    // The code lock across the protection changes and the writes, as in write_protected.
    const memory::code_lock_hold lock;
    std::vector<memory::code_protection> saved(writes.size());  // before the threads are held: it allocates
    for (std::size_t k = 0; k < writes.size(); ++k) {
        if (!memory::make_code_writable(writes[k].record->target, writes[k].length, saved[k])) {
            put_back_protections(writes, saved.data(), k);
            return k;
        }
    }
    write_holding_threads(writes, to_trampoline);
    put_back_protections(writes, saved.data(), writes.size());
    return writes.size();
}

bool write_with_threads_held(const hook_record& record, const std::uint8_t* bytes, bool to_trampoline) {
    return write_with_threads_held(record, bytes, record.length, to_trampoline);
}

bool write_with_threads_held(const hook_record& record, const std::uint8_t* bytes, std::uint64_t length,
                             bool to_trampoline) {
    const location_write one{&record, bytes, length};
    return write_all_with_threads_held({&one, 1}, to_trampoline) == 1;
}

}  // namespace hook_engine

// The process-wide code lock: other copies of the runtime suspend threads only inside it too.
void begin_suspending_threads() { static_cast<void>(memory::take_code_lock()); }
void end_suspending_threads() { memory::give_code_lock(); }

std::uint64_t hook_threads_skipped() { return hook_engine::skipped.load(std::memory_order_relaxed); }
std::uint64_t hook_threads_moved() { return hook_engine::moved.load(std::memory_order_relaxed); }

}  // namespace bf::patch
