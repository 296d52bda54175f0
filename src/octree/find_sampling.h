// The find wrapper's sample of the outer finds that keep the game's geometry: every 256th of a
// thread is kept with the place in the game that called it, its size, its corner and whether its
// tree is a large one, in a fixed table of call sites that the profile summary reads.
#pragma once
#include <atomic>
#include <cstdint>

namespace bf::octree {

inline constexpr std::uint32_t find_call_site_slots = 64;
// One sample for this many finds of a thread.
inline constexpr std::uint32_t finds_per_sample = 256;
// The corner value of a sample whose corner was null.
inline constexpr std::int32_t no_corner = 0x7FFFFFFF;

// A slot is claimed for one call site (its return RVA, 0: free) and never freed. The count is
// taken and zeroed by the summary; the other fields are the latest sample's.
struct find_call_site {
    std::atomic<std::uint32_t> rva;
    std::atomic<std::uint32_t> count;
    std::atomic<std::int32_t> size;
    std::atomic<std::int32_t> corner_x;
    std::atomic<std::uint32_t> registered;
};
extern find_call_site find_call_sites[find_call_site_slots];

// The slot a call site's probing starts from.
constexpr std::uint32_t find_call_site_slot_of(std::uint32_t rva) {
    return (rva * static_cast<std::uint32_t>(-15)) % find_call_site_slots;
}

// Every thread's count of finds starts again at zero (the install, before it turns the profile on),
// so that each install samples the 256th find of a thread first.
void restart_find_sample_counters();

// The game's main module while the profile is on (the reference of a sample's RVA), else 0.
extern std::uintptr_t sampled_module_base;

void sample_find_call(const void* tree, const std::int32_t* corner, std::int32_t size, const void* return_address);

}  // namespace bf::octree
