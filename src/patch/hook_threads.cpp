// Holding the process's other threads while a patch or a restore is written, so that none of them
// resumes in the middle of bytes that changed under it.
//
// Between the first suspension and the last resume nothing here may wait for another thread: no
// heap, no log, no growing string. Everything that needs memory is fixed-size and static; the
// hook lock (held by every caller) keeps two writers from sharing it.
#include <atomic>

#include <windows.h>
#include <tlhelp32.h>

#include "memory/memory.h"
#include "patch/hook_engine.h"
#include "patch/hooks.h"

namespace bf::mod {
namespace hook_engine {
namespace {

constexpr std::size_t max_held = 1024;
DWORD thread_ids[max_held];
HANDLE held[max_held];
alignas(16) CONTEXT context;

SRWLOCK suspending = SRWLOCK_INIT;

std::atomic<std::uint64_t> skipped{0};
std::atomic<std::uint64_t> moved{0};

// The other threads of this process, as far as the table holds them; the rest count as skipped.
std::size_t list_other_threads() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    std::size_t n = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) continue;
        if (n < max_held)
            thread_ids[n++] = entry.th32ThreadID;
        else
            skipped.fetch_add(1, std::memory_order_relaxed);
        entry.dwSize = sizeof entry;
    }
    CloseHandle(snapshot);
    return n;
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

// The write inside the protection change: the other threads held, the bytes swapped, the threads let go.
void write_holding_threads(const hook_record& record, const std::uint8_t* bytes, bool to_trampoline) {
    const std::size_t listed = list_other_threads();
    begin_suspending_threads();

    // From here to the last resume: no allocation, no lock.
    std::size_t n = 0;
    for (std::size_t i = 0; i < listed; ++i) {
        HANDLE h = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, thread_ids[i]);
        if (!h) {
            // A thread that has ended since the snapshot is no danger; any other is.
            if (GetLastError() != ERROR_INVALID_PARAMETER) skipped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (SuspendThread(h) == static_cast<DWORD>(-1)) {
            CloseHandle(h);
            skipped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        held[n++] = h;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Asking for the context also waits until the suspension has really taken effect.
        context.ContextFlags = CONTEXT_CONTROL;
        if (!GetThreadContext(held[i], &context)) {
            skipped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (std::uint8_t* to = moved_ip(record, context.Rip, to_trampoline)) {
            context.Rip = reinterpret_cast<DWORD64>(to);
            context.ContextFlags = CONTEXT_CONTROL;
            if (SetThreadContext(held[i], &context))
                moved.fetch_add(1, std::memory_order_relaxed);
            else
                skipped.fetch_add(1, std::memory_order_relaxed);
        }
    }

    atomic_patch_write(record.target, bytes, record.length);
    FlushInstructionCache(GetCurrentProcess(), record.target, record.length);

    for (std::size_t i = 0; i < n; ++i) {
        ResumeThread(held[i]);
        CloseHandle(held[i]);
    }
    end_suspending_threads();
}

}  // namespace

bool write_with_threads_held(const hook_record& record, const std::uint8_t* bytes, bool to_trampoline) {
    return write_protected(record.target, record.length,
                           [&] { write_holding_threads(record, bytes, to_trampoline); });
}

}  // namespace hook_engine

void begin_suspending_threads() { AcquireSRWLockExclusive(&hook_engine::suspending); }
void end_suspending_threads() { ReleaseSRWLockExclusive(&hook_engine::suspending); }

std::uint64_t hook_threads_skipped() { return hook_engine::skipped.load(std::memory_order_relaxed); }
std::uint64_t hook_threads_moved() { return hook_engine::moved.load(std::memory_order_relaxed); }

}  // namespace bf::mod
