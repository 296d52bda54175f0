// resources: what this process holds, to tell whether loading and unloading mods leaves anything
// behind: its handles, its committed memory and the TLS indexes still free.
#include "driver.h"

namespace standin {
namespace {

// Every committed page of the address space (private, mapped and image alike), in KiB.
std::uint64_t committed_kib() {
    std::uint64_t total = 0;
    const auto* at = static_cast<const unsigned char*>(nullptr);
    MEMORY_BASIC_INFORMATION info;
    while (VirtualQuery(at, &info, sizeof info) == sizeof info) {
        if (info.State == MEM_COMMIT) total += info.RegionSize;
        const auto* next = static_cast<const unsigned char*>(info.BaseAddress) + info.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return total / 1024;
}

// The process's entries in the system's handle list (what the handle count says, where the
// system answers it).
std::size_t handles_in_system_list() {
    struct handle_entry {
        void* object;
        ULONG_PTR process_id;
        ULONG_PTR handle;
        ULONG access;
        USHORT creator_trace;
        USHORT type_index;
        ULONG attributes;
        ULONG reserved;
    };
    struct handle_list {
        ULONG_PTR count;
        ULONG_PTR reserved;
        handle_entry entries[1];
    };
    constexpr ULONG extended_handle_information = 64;
    constexpr LONG length_mismatch = static_cast<LONG>(0xC0000004);
    using query_function = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<query_function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return 0;
    std::vector<unsigned char> buffer(1 << 20);
    LONG status;
    ULONG needed = 0;
    while ((status = query(extended_handle_information, buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) ==
               length_mismatch &&
           buffer.size() < (256u << 20))
        buffer.resize(buffer.size() * 2);
    if (status != 0) return 0;
    const auto* list = reinterpret_cast<const handle_list*>(buffer.data());
    const ULONG_PTR self = GetCurrentProcessId();
    std::size_t n = 0;
    for (ULONG_PTR i = 0; i < list->count; ++i)
        if (list->entries[i].process_id == self) ++n;
    return n;
}

std::size_t handle_count() {
    DWORD n = 0;
    // Wine answers the count with 0; a process always holds some handles.
    if (GetProcessHandleCount(GetCurrentProcess(), &n) && n != 0) return n;
    return handles_in_system_list();
}

// Takes every free index and gives them all back.
std::size_t free_tls_indexes() {
    std::vector<DWORD> taken;
    for (DWORD index = TlsAlloc(); index != TLS_OUT_OF_INDEXES; index = TlsAlloc()) taken.push_back(index);
    for (DWORD index : taken) TlsFree(index);
    return taken.size();
}

}  // namespace

void resources_command(driver_state&, const std::string& args) {
    if (!args.empty()) {
        emit_error("usage: resources");
        return;
    }
    const std::size_t handles = handle_count();
    if (handles == 0) {
        emit_error("resources: the handle count cannot be read");
        return;
    }
    const std::size_t tls_free = free_tls_indexes();
    emit("resources handles " + std::to_string(handles) + " committed " + std::to_string(committed_kib()) +
         " KiB tls-free " + std::to_string(tls_free));
}

}  // namespace standin
