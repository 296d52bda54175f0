// Whether a range of memory can be read without a fault, region by region.
#include "memory/memory.h"

#include <windows.h>

namespace bf::mod {

bool memory_readable(const void* address, std::uint64_t length) {
    if (address == nullptr || length == 0) return false;
    auto current = reinterpret_cast<std::uintptr_t>(address);
    std::uint64_t remaining = length;
    for (;;) {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(reinterpret_cast<const void*>(current), &info, sizeof info) == 0) return false;
        if (info.State != MEM_COMMIT) return false;
        if ((info.Protect & PAGE_GUARD) != 0 || info.Protect == PAGE_NOACCESS) return false;
        std::uintptr_t region_end = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
        if (current >= region_end) return false;
        std::uint64_t here = region_end - current;
        if (here >= remaining) return true;
        current += here;
        remaining -= here;
    }
}

}  // namespace bf::mod
