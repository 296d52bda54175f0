// resources: what this process holds, to tell whether loading and unloading mods leaves anything
// behind: its handles, its committed memory and the TLS indexes still free.
#include "../../tests/support/open_handles.h"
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

std::size_t handle_count() {
    DWORD n = 0;
    // Wine answers the count with 0; a process always holds some handles.
    if (GetProcessHandleCount(GetCurrentProcess(), &n) && n != 0) return n;
    return bf::test::open_handles();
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
