// The process-wide code lock: one named mutex per process, opened by every copy of the runtime.
#include "memory/code_lock.h"

#include <atomic>
#include <cwchar>

#include <windows.h>

namespace bf::mod {

namespace {

// Opened when the module is loaded and closed when it is freed, after the detach clean-up that
// still takes it (see base/compat.h for why it is not a function-local static).
struct named_mutex {
    HANDLE handle;
    named_mutex() {
        wchar_t name[64];
        std::swprintf(name, sizeof name / sizeof name[0], L"%ls%lu", code_lock_prefix, GetCurrentProcessId());
        handle = CreateMutexW(nullptr, FALSE, name);
    }
    ~named_mutex() {
        if (handle) CloseHandle(handle);
    }
};
named_mutex code_mutex;

// Which thread of this module holds the mutex, and how often it has taken it: only the first
// taking and the last giving ask the system (each is a round trip to Wine's server). Written only
// by the holder.
std::atomic<DWORD> holder{0};
std::uint32_t depth = 0;

}  // namespace

bool take_code_lock(std::uint32_t wait_ms) {
    // Without the mutex (the system refused it) the copies cannot agree on anything; each still
    // works on its own, as it would alone.
    if (!code_mutex.handle) return true;
    const DWORD self = GetCurrentThreadId();
    if (holder.load(std::memory_order_relaxed) == self) {
        ++depth;
        return true;
    }
    const DWORD waited = WaitForSingleObject(code_mutex.handle, wait_ms);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return false;
    holder.store(self, std::memory_order_relaxed);
    depth = 1;
    return true;
}

void give_code_lock() {
    if (!code_mutex.handle || holder.load(std::memory_order_relaxed) != GetCurrentThreadId()) return;
    if (--depth != 0) return;
    holder.store(0, std::memory_order_relaxed);
    ReleaseMutex(code_mutex.handle);
}

}  // namespace bf::mod
