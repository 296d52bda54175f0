// The registry of large vehicle octrees, which the body set-up and teardown wrappers fill (body.h).
// A tree is large exactly while its octree object's address is in the registry.
#pragma once
#include <atomic>
#include <cstdint>

namespace bf::octree {

inline constexpr std::uint32_t registry_slots = 65536;
inline constexpr std::uint32_t rebuild_after_deletions = 8192;
// The octree object's place inside a vehicle body; its address is the tree's key.
inline constexpr std::uint64_t body_octree_offset = 0x3a8;
// Below this no octree object can lie.
inline constexpr std::uint64_t lowest_tree_address = 0x10000;

// The slot a key's probing starts from: Fibonacci hashing of the address divided by 8.
constexpr std::uint32_t registry_slot_of(std::uint64_t key) {
    return static_cast<std::uint32_t>(((key >> 3) * 0x9E3779B97F4A7C15ull) >> 48);
}

bool is_large_tree(const void* tree);

// The set-up wrapper's and the teardown wrapper's registry work (without the active test).
// Registering a key that is there changes nothing; a full table logs its message once per process.
void register_tree(std::uint64_t key);
void unregister_tree(std::uint64_t key);

std::uint32_t registry_live_count();
std::uint32_t registry_deleted_count();
// Rebuilds since the process started.
std::uint32_t registry_rebuild_count();

}  // namespace bf::octree
