#include "patch/thread_walk.h"

#include <tlhelp32.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace bf::patch {
namespace {

using query_thread_call = LONG(NTAPI*)(HANDLE thread, ULONG information_class, void* information, ULONG length,
                                       ULONG* returned);
constexpr ULONG thread_basic_information_class = 0;
constexpr ULONG thread_start_address_class = 9;  // the start routine given to CreateThread

using query_system_call = LONG(NTAPI*)(ULONG information_class, void* information, ULONG length, ULONG* returned);

struct ntdll_thread_calls {
    next_thread_call next;
    query_thread_call query;
    query_system_call query_system;
};

// Looked up when the module is loaded (see base/compat.h); null where the system lacks one.
ntdll_thread_calls find_thread_calls() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return {reinterpret_cast<next_thread_call>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtGetNextThread"))),
            reinterpret_cast<query_thread_call>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationThread"))),
            reinterpret_cast<query_system_call>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")))};
}
const ntdll_thread_calls ntdll_calls = find_thread_calls();

// The system's process information: every process with its threads, the list that the tool-help
// snapshot is made from. Read directly it lists the same threads without the snapshot's copy into
// a section of its own and its walk entry by entry: under Wine 8.0 it takes about a tenth of the
// snapshot's time (bench/hooks.cpp prints both).
constexpr ULONG system_process_information_class = 5;
constexpr LONG information_length_mismatch = static_cast<LONG>(0xC0000004);
// The records on a 64-bit system: a process's record, then one record for each of its threads.
constexpr std::size_t process_record_size = 256;
constexpr std::size_t process_next_at = 0;          // bytes to the next process's record, 0 for the last
constexpr std::size_t process_thread_count_at = 4;
constexpr std::size_t process_id_at = 80;
constexpr std::size_t thread_record_size = 80;
constexpr std::size_t thread_id_at = 48;

// The buffer's size that the last query needed, a little more: the next one usually fits at once.
std::atomic<ULONG> information_size{64 * 1024};

template <class T>
T read_at(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Calls each with the id of every thread of this process but the calling one, from the process
// information; false when the system does not give it.
bool list_from_process_information(void (*each)(DWORD id, void* context), void* context) {
    if (!ntdll_calls.query_system) return false;
    std::vector<std::uint8_t> buffer;
    ULONG returned = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        buffer.resize(information_size.load(std::memory_order_relaxed));
        const LONG status = ntdll_calls.query_system(system_process_information_class, buffer.data(),
                                                     static_cast<ULONG>(buffer.size()), &returned);
        if (status == 0) break;
        if (status != information_length_mismatch) return false;
        // Threads come and go between two queries: room for some more.
        const ULONG larger = returned > buffer.size() ? returned : static_cast<ULONG>(2 * buffer.size());
        information_size.store(larger + larger / 4, std::memory_order_relaxed);
        returned = 0;
    }
    if (returned == 0 || returned > buffer.size()) return false;
    const ULONG needed = returned + returned / 4;
    if (needed > information_size.load(std::memory_order_relaxed)) information_size.store(needed, std::memory_order_relaxed);

    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    for (std::size_t at = 0; at + process_record_size <= returned;) {
        const std::uint8_t* record = buffer.data() + at;
        const auto threads = read_at<ULONG>(record + process_thread_count_at);
        if (threads > (returned - at - process_record_size) / thread_record_size) return false;  // not this layout
        if (read_at<std::uint64_t>(record + process_id_at) == process) {
            for (ULONG k = 0; k < threads; ++k) {
                const auto id = static_cast<DWORD>(
                    read_at<std::uint64_t>(record + process_record_size + k * thread_record_size + thread_id_at));
                if (id != self) each(id, context);
            }
            return true;
        }
        const auto next = read_at<ULONG>(record + process_next_at);
        if (next == 0) break;
        at += next;
    }
    return false;  // this process is always listed: a list without it is not one to trust
}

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
    if (list_from_process_information(each, context)) return true;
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
