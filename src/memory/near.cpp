// Blocks of memory near code, within reach of its 32-bit displacements.
#include <windows.h>

#include "memory/memory.h"
#include "memory/reach.h"

namespace bf::memory {

namespace {

constexpr std::uintptr_t lowest_address = 0x10000;  // the system never gives the first 64 KiB

void* take_if_in_reach(std::uintptr_t candidate, const void* from, std::size_t size, std::uint32_t protection) {
    if (candidate < lowest_address) return nullptr;
    void* block = VirtualAlloc(reinterpret_cast<void*>(candidate), size, MEM_RESERVE | MEM_COMMIT, protection);
    if (block == nullptr) return nullptr;
    // The reach is measured from the block returned, not from the candidate: VirtualAlloc rounds a
    // reserving address down to the allocation granularity.
    if (rel32(from, block)) return block;
    VirtualFree(block, 0, MEM_RELEASE);
    return nullptr;
}

}  // namespace

void* allocate_near(const near_search& search, const void* from, std::size_t size, std::uint32_t protection) {
    for (std::size_t i = 0; i < search.count; ++i) {
        const std::uintptr_t distance = i * search.step;
        if (void* block = take_if_in_reach(search.first + distance, from, size, protection)) return block;
        // Step 0 has no second side, and a distance above first would wrap below address 0. With
        // first 0x30000 and step 0x10000, i = 1 tries 0x40000, then 0x20000; from i = 4 on only
        // the upper side is left.
        if (!search.both_ways || i == 0 || distance > search.first) continue;
        if (void* block = take_if_in_reach(search.first - distance, from, size, protection)) return block;
    }
    return nullptr;
}

}  // namespace bf::memory
