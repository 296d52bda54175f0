#include "patch/thread_walk.h"

#include <tlhelp32.h>

namespace bf::patch {
namespace {

using query_thread_call = LONG(NTAPI*)(HANDLE thread, ULONG information_class, void* information, ULONG length,
                                       ULONG* returned);
constexpr ULONG thread_basic_information_class = 0;
constexpr ULONG thread_start_address_class = 9;  // the start routine given to CreateThread

struct ntdll_thread_calls {
    next_thread_call next;
    query_thread_call query;
};

// Looked up when the module is loaded (see base/compat.h); null where the system lacks either.
ntdll_thread_calls find_thread_calls() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return {reinterpret_cast<next_thread_call>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtGetNextThread"))),
            reinterpret_cast<query_thread_call>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationThread")))};
}
const ntdll_thread_calls ntdll_calls = find_thread_calls();

}  // namespace

bool query_thread_basics(HANDLE thread, thread_basic_information& info) {
    info = {};
    return ntdll_calls.query &&
           ntdll_calls.query(thread, thread_basic_information_class, &info, sizeof info, nullptr) == 0;
}

const void* thread_start_address(HANDLE thread) {
    void* address = nullptr;
    if (!ntdll_calls.query ||
        ntdll_calls.query(thread, thread_start_address_class, &address, sizeof address, nullptr) != 0)
        return nullptr;
    return address;
}

thread_standing standing_of(HANDLE thread) {
    thread_basic_information info;
    if (!query_thread_basics(thread, info)) return thread_standing::unknown;
    if (reinterpret_cast<ULONG_PTR>(info.thread_id) == GetCurrentThreadId()) return thread_standing::this_thread;
    if (info.exit_status != still_running) return thread_standing::ended;
    if (info.teb == nullptr) return thread_standing::not_started;
    return thread_standing::runs;
}

next_thread_call system_thread_list() { return ntdll_calls.next && ntdll_calls.query ? ntdll_calls.next : nullptr; }

bool list_other_threads(void (*each)(DWORD id, void* context), void* context) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self) each(entry.th32ThreadID, context);
        entry.dwSize = sizeof entry;
    }
    CloseHandle(snapshot);
    return true;
}

listed_thread open_listed_thread(DWORD id, DWORD access, HANDLE& handle) {
    handle = OpenThread(access, FALSE, id);
    if (!handle) return GetLastError() == ERROR_INVALID_PARAMETER ? listed_thread::ended : listed_thread::refused;
    // One that ended after it was opened is told by the suspension, which then fails.
    thread_basic_information info;
    if (query_thread_basics(handle, info) && info.teb == nullptr) {
        CloseHandle(handle);
        handle = nullptr;
        return listed_thread::not_started;
    }
    return listed_thread::opened;
}

}  // namespace bf::patch
