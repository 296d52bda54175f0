// The outer finds. The iterative descent that may take the game's recursion's place joins here;
// until it does, every find is the game's own, called through its trampoline.
#include "octree/loop_find.h"

#include <atomic>

#include "octree/operations.h"

namespace bf::mod {

void* loop_find_call(void* tree, const std::int32_t* point, void* root, const std::int32_t* corner,
                     std::int32_t size) {
    const auto game = reinterpret_cast<find_function>(
        std::atomic_ref<void*>(operation_hooks[operation_find].trampoline).load(std::memory_order_acquire));
    return game(tree, point, root, corner, size);
}

}  // namespace bf::mod
