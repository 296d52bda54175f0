// The find sampling costs a thread one increment of its own counter per unconverted outer find;
// the hash and probe run on every 256th. The counter is a per-thread variable of the module's TLS
// block (base/compat.h), which the system makes for every thread: a game thread neither allocates
// one nor has its last error changed by the count.
#include "octree/find_sampling.h"

#include "base/compat.h"
#include "octree/feature_state.h"
#include "octree/registry.h"

namespace bf::octree {

find_call_site find_call_sites[find_call_site_slots] = {};
std::uintptr_t sampled_module_base = 0;

namespace {

// A thread's finds since the round of counting it last saw began; a count of an older round
// starts again at zero.
struct thread_finds {
    std::uint32_t round;
    std::uint32_t count;
};
BF_THREAD_OWN thread_finds finds_of_thread;
std::atomic<std::uint32_t> counting_round{0};

}  // namespace

void restart_find_sample_counters() { counting_round.fetch_add(1, std::memory_order_relaxed); }

void sample_find_call(const void* tree, const std::int32_t* corner, std::int32_t size, const void* return_address) {
    if (octree_feature.profile.load(std::memory_order_relaxed) == 0) return;
    thread_finds& finds = thread_own(finds_of_thread);
    const std::uint32_t round = counting_round.load(std::memory_order_relaxed);
    if (finds.round != round) finds = {round, 0};
    if (++finds.count % finds_per_sample != 0) return;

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

}  // namespace bf::octree
