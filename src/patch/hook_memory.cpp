// Memory for the hook engine: the hook page near its target and the atomic patch write.
#include <atomic>
#include <cstring>

#include <windows.h>

#include "patch/hook_engine.h"

namespace bf::mod::hook_engine {

std::uint8_t* allocate_near(const std::uint8_t* target) {
    const std::uint64_t t = reinterpret_cast<std::uint64_t>(target);
    for (std::uint64_t d = 0; d <= 0x7FFF0000; d += 0x100000) {
        const std::uint64_t candidates[2] = {t + d, t - d};
        for (int side = 0; side < (d == 0 ? 1 : 2); ++side) {
            std::uint64_t candidate = candidates[side];
            if (side == 1 && d > t) continue;  // below address 0
            if (candidate < 0x10000) continue;
            void* got = VirtualAlloc(reinterpret_cast<void*>(candidate), page_size, MEM_COMMIT | MEM_RESERVE,
                                     PAGE_EXECUTE_READWRITE);
            if (!got) continue;
            std::int64_t distance = static_cast<std::int64_t>(reinterpret_cast<std::uint64_t>(got) - t);
            if (distance >= -0x7FFFFFFFLL && distance <= 0x7FFFFFFFLL) return static_cast<std::uint8_t*>(got);
            VirtualFree(got, 0, MEM_RELEASE);
        }
    }
    return nullptr;
}

void atomic_patch_write(std::uint8_t* address, const std::uint8_t* bytes, std::size_t length) {
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(address);
    const std::size_t shift = a % 8;
    if (shift + length > 8) {
        std::memcpy(address, bytes, length);
        return;
    }
    auto* word = reinterpret_cast<std::uint64_t*>(a - shift);
    std::atomic_ref<std::uint64_t> shared(*word);
    std::uint64_t seen = shared.load(std::memory_order_acquire);
    for (;;) {
        std::uint64_t wanted = seen;
        std::memcpy(reinterpret_cast<std::uint8_t*>(&wanted) + shift, bytes, length);
        if (shared.compare_exchange_weak(seen, wanted, std::memory_order_acq_rel, std::memory_order_acquire)) return;
    }
}

}  // namespace bf::mod::hook_engine
