// Which bytes of a range can be read (or run) without a fault, region by region.
#include "memory/memory.h"

#include <windows.h>

namespace bf::memory {

namespace {

bool executable(DWORD protect) {
    // The low byte holds the basic access; modifiers such as PAGE_GUARD lie above it and would
    // defeat the comparison.
    switch (protect & 0xFF) {
    case PAGE_EXECUTE:
    case PAGE_EXECUTE_READ:
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::uint64_t accessible_bytes(const void* address, std::uint64_t length, page_access need) {
    if (address == nullptr) return 0;
    auto current = reinterpret_cast<std::uintptr_t>(address);
    std::uint64_t found = 0;
    while (found < length) {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(reinterpret_cast<const void*>(current), &info, sizeof info) == 0) break;
        if (info.State != MEM_COMMIT) break;
        if ((info.Protect & PAGE_GUARD) != 0 || info.Protect == PAGE_NOACCESS) break;
        if (need == page_access::run && !executable(info.Protect)) break;
        // The region starts at or below current, so its size can't be counted from current: at
        // 0x1010 in a region of 0x2000 bytes from 0x1000, 0x1FF0 bytes are left.
        const std::uintptr_t region_end = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
        if (current >= region_end) break;
        const std::uint64_t here = region_end - current;
        // Comparing with what is still missing avoids overflow and caps the result at length,
        // which memory_readable's equality test relies on.
        if (here >= length - found) return length;
        current += here;
        found += here;
    }
    return found;
}

bool memory_readable(const void* address, std::uint64_t length) {
    // An empty range counts as not readable; without the first test 0 == 0 would pass it.
    return length != 0 && accessible_bytes(address, length, page_access::read) == length;
}

}  // namespace bf::memory
