// The process-wide code lock: one named mutex per process, opened by every copy of the runtime.
#include "memory/code_lock.h"

#include <atomic>
#include <cwchar>

#include <windows.h>

namespace bf::memory {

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

// The system's loader lock, taken before the mutex by the first taking: the process's end takes
// it before it ends the other threads, so it never ends a thread that holds others suspended (the
// thread that ends the process among them, which would then stay suspended for good). And a
// detach, which runs with the loader lock held, takes the mutex after it too: one order for both.
using lock_loader_call = LONG(NTAPI*)(ULONG flags, ULONG* disposition, ULONG_PTR* cookie);
using unlock_loader_call = LONG(NTAPI*)(ULONG flags, ULONG_PTR cookie);
constexpr ULONG loader_lock_try_only = 2;
constexpr ULONG loader_lock_taken = 1;
struct loader_lock_calls {
    lock_loader_call lock;
    unlock_loader_call unlock;
};
loader_lock_calls find_loader_lock() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const loader_lock_calls c{
        reinterpret_cast<lock_loader_call>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock"))),
        reinterpret_cast<unlock_loader_call>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")))};
    return c.lock && c.unlock ? c : loader_lock_calls{nullptr, nullptr};
}
const loader_lock_calls loader_lock = find_loader_lock();

// Other threads hold the loader lock only for a moment (a thread that starts or ends, a module
// that loads): a caller that asks for a short wait still gets this long for it.
constexpr std::uint32_t shortest_loader_wait_ms = 50;

// Takes the loader lock within wait_ms (polling a try where the wait is not for ever).
bool take_loader_lock(std::uint32_t wait_ms, ULONG_PTR& cookie) {
    if (!loader_lock.lock) return true;
    if (wait_ms == wait_forever) return loader_lock.lock(0, nullptr, &cookie) == 0;
    const std::uint32_t wait = wait_ms < shortest_loader_wait_ms ? shortest_loader_wait_ms : wait_ms;
    for (const ULONGLONG until = GetTickCount64() + wait;;) {
        ULONG disposition = 0;
        if (loader_lock.lock(loader_lock_try_only, &disposition, &cookie) == 0 && disposition == loader_lock_taken)
            return true;
        if (GetTickCount64() >= until) return false;
        Sleep(1);
    }
}

void give_loader_lock(ULONG_PTR cookie) {
    if (loader_lock.unlock) loader_lock.unlock(0, cookie);
}

// Which thread of this module holds the mutex, and how often it has taken it: only the first
// taking and the last giving ask the system (each is a round trip to Wine's server). Written only
// by the holder.
std::atomic<DWORD> holder{0};
std::uint32_t depth = 0;
ULONG_PTR loader_cookie = 0;

}  // namespace

loader_lock_hold::loader_lock_hold() : held_(false), cookie_(0) {
    ULONG_PTR cookie = 0;
    held_ = take_loader_lock(wait_forever, cookie);
    cookie_ = cookie;
}

loader_lock_hold::~loader_lock_hold() {
    if (held_) give_loader_lock(static_cast<ULONG_PTR>(cookie_));
}

bool take_code_lock(std::uint32_t wait_ms) {
    // Without the mutex (the system refused it) the copies cannot agree on anything; each still
    // works on its own, as it would alone.
    if (!code_mutex.handle) return true;
    const DWORD self = GetCurrentThreadId();
    if (holder.load(std::memory_order_relaxed) == self) {
        ++depth;
        return true;
    }
    const ULONGLONG start = GetTickCount64();
    ULONG_PTR cookie = 0;
    if (!take_loader_lock(wait_ms, cookie)) return false;
    DWORD left = wait_ms;
    if (wait_ms != wait_forever) {
        const ULONGLONG spent = GetTickCount64() - start;
        left = spent >= wait_ms ? 0 : static_cast<DWORD>(wait_ms - spent);
    }
    const DWORD waited = WaitForSingleObject(code_mutex.handle, left);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        give_loader_lock(cookie);
        return false;
    }
    holder.store(self, std::memory_order_relaxed);
    depth = 1;
    loader_cookie = cookie;
    return true;
}

void give_code_lock() {
    if (!code_mutex.handle || holder.load(std::memory_order_relaxed) != GetCurrentThreadId()) return;
    if (--depth != 0) return;
    holder.store(0, std::memory_order_relaxed);
    const ULONG_PTR cookie = loader_cookie;
    ReleaseMutex(code_mutex.handle);
    give_loader_lock(cookie);
}

}  // namespace bf::memory
