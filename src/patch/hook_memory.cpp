// The hook engine's write of the patched bytes: one compare-and-swap where it can be.
#include <atomic>
#include <cstring>

#include "patch/hook_engine.h"

namespace bf::patch::hook_engine {

void atomic_patch_write(std::uint8_t* address, const std::uint8_t* bytes, std::size_t length) {
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(address);
    const std::size_t shift = a % 8;
    // Five bytes at an address ending in 3 just fit (3 + 5 = 8); ending in 6 they cross into the
    // next word and are copied plainly.
    if (shift + length > 8) {
        std::memcpy(address, bytes, length);
        return;
    }
    auto* word = reinterpret_cast<std::uint64_t*>(a - shift);
    std::atomic_ref<std::uint64_t> shared(*word);
    std::uint64_t seen = shared.load(std::memory_order_acquire);
    for (;;) {
        std::uint64_t wanted = seen;
        // Patching a copy of the whole word keeps the neighbouring bytes as they were read.
        std::memcpy(reinterpret_cast<std::uint8_t*>(&wanted) + shift, bytes, length);
        // A failed exchange reloads seen, so the next pass merges into the current word.
        if (shared.compare_exchange_weak(seen, wanted, std::memory_order_acq_rel, std::memory_order_acquire)) return;
    }
}

}  // namespace bf::patch::hook_engine
