// The body wrappers run on the game's threads at every body set-up and teardown: one registry
// change and, while the profile is on, one count.
#include "octree/body.h"

#include "octree/feature_state.h"
#include "octree/registry.h"

namespace bf::octree {

std::atomic<std::uint64_t> bodies_made{0};
std::atomic<std::uint64_t> bodies_removed{0};
void* body_setup_trampoline = nullptr;
void* body_teardown_trampoline = nullptr;

std::uint64_t body_setup_wrapper(void* body, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    using setup_function = std::uint64_t (*)(void*, std::uint64_t, std::uint64_t, std::uint64_t);
    const std::uint64_t result = reinterpret_cast<setup_function>(body_setup_trampoline)(body, a, b, c);
    if (body != nullptr && octree_feature.active.load(std::memory_order_relaxed))
        register_tree(reinterpret_cast<std::uint64_t>(body) + body_octree_offset);
    if (octree_feature.profile.load(std::memory_order_relaxed)) bodies_made.fetch_add(1);
    return result;
}

void body_teardown_wrapper(void* body, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    using teardown_function = void (*)(void*, std::uint64_t, std::uint64_t, std::uint64_t);
    reinterpret_cast<teardown_function>(body_teardown_trampoline)(body, a, b, c);
    if (body != nullptr) unregister_tree(reinterpret_cast<std::uint64_t>(body) + body_octree_offset);
    if (octree_feature.profile.load(std::memory_order_relaxed)) bodies_removed.fetch_add(1);
}

}  // namespace bf::octree
