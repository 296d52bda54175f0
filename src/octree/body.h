// The wrappers of the game's body set-up and teardown: a body set up while the feature is active
// registers its octree as a large one, a body torn down leaves the registry.
#pragma once
#include <atomic>
#include <cstdint>

namespace bf::octree {

inline constexpr std::uint32_t body_setup_rva = 0x49a390;
inline constexpr std::uint32_t body_teardown_rva = 0x4bce00;

// Bodies made and removed while the profile is on; the profile summary takes and zeroes them.
extern std::atomic<std::uint64_t> bodies_made;
extern std::atomic<std::uint64_t> bodies_removed;

// The wrappers of the game's body set-up and teardown, and their trampolines.
std::uint64_t body_setup_wrapper(void* body, std::uint64_t a, std::uint64_t b, std::uint64_t c);
void body_teardown_wrapper(void* body, std::uint64_t a, std::uint64_t b, std::uint64_t c);
extern void* body_setup_trampoline;
extern void* body_teardown_trampoline;

}  // namespace bf::octree
