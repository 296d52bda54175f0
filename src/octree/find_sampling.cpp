// The find sampling costs a thread one increment of its own counter per unconverted outer find;
// the hash and probe run on every 256th. The counter lives in a Windows TLS slot, which the
// thread's block holds, so that no game thread allocates one.
#include "octree/find_sampling.h"

#include <windows.h>

#include "octree/feature_state.h"
#include "octree/registry.h"

namespace bf::mod {

find_call_site find_call_sites[find_call_site_slots] = {};
std::uintptr_t sampled_module_base = 0;

namespace {

std::atomic<DWORD> counter_index{TLS_OUT_OF_INDEXES};

}  // namespace

bool take_find_sample_counters() {
    if (counter_index.load() != TLS_OUT_OF_INDEXES) return true;
    counter_index.store(TlsAlloc());
    return counter_index.load() != TLS_OUT_OF_INDEXES;
}

void release_find_sample_counters() {
    const DWORD index = counter_index.exchange(TLS_OUT_OF_INDEXES);
    if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
}

void sample_find_call(const void* tree, const std::int32_t* corner, std::int32_t size, const void* return_address) {
    if (octree_feature.profile.load(std::memory_order_relaxed) == 0) return;
    const DWORD index = counter_index.load(std::memory_order_relaxed);
    if (index == TLS_OUT_OF_INDEXES) return;
    const auto count = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(TlsGetValue(index))) + 1;
    TlsSetValue(index, reinterpret_cast<void*>(static_cast<std::uintptr_t>(count)));
    if (count % finds_per_sample != 0) return;

    const std::uintptr_t base = sampled_module_base;
    const auto from = reinterpret_cast<std::uintptr_t>(return_address);
    if (base == 0 || from < base) return;
    const auto rva = static_cast<std::uint32_t>(from - base);
    std::uint32_t slot = find_call_site_slot_of(rva);
    for (std::uint32_t probe = 0; probe < find_call_site_slots; ++probe, slot = (slot + 1) % find_call_site_slots) {
        find_call_site& site = find_call_sites[slot];
        std::uint32_t held = site.rva.load(std::memory_order_acquire);
        if (held == 0 && site.rva.compare_exchange_strong(held, rva)) held = rva;
        if (held != rva) continue;
        site.count.fetch_add(1);
        site.size.store(size, std::memory_order_relaxed);
        site.corner_x.store(corner != nullptr ? corner[0] : no_corner, std::memory_order_relaxed);
        site.registered.store(is_large_tree(tree) ? 1 : 0, std::memory_order_relaxed);
        return;
    }
}

}  // namespace bf::mod
