// The loop find. The game's result stays authoritative while the two are compared: a difference
// returns the game's answer and sends every later find to the game's code.
#include "octree/loop_find.h"

#include "base/compat.h"
#include "log/log.h"
#include "octree/operations.h"

namespace bf::octree {

loop_find_switch loop_find;

void set_loop_find(bool on) { loop_find.on.exchange(on ? 1 : 0); }

void* loop_descend(const std::int32_t* point, void* const* root, const std::int32_t* corner, std::int32_t size) {
    auto* const* node = static_cast<void* const*>(*root);
    if (node == nullptr) return nullptr;
    std::int32_t cx = corner[0], cy = corner[1], cz = corner[2];
    // At most one cell: the game's find stops there too, and a size below 1 cannot halve forever.
    for (std::int32_t s = size; s > 1;) {
        const std::int32_t h = s / 2;
        unsigned child = 0;
        if (point[0] >= cx + h) child |= 1, cx += h;
        if (point[1] >= cy + h) child |= 2, cy += h;
        if (point[2] >= cz + h) child |= 4, cz += h;
        node = static_cast<void* const*>(node[child]);
        s = h;
        if (node == nullptr) return nullptr;
    }
    return node[0];
}

namespace {

find_function game_find() {
    return reinterpret_cast<find_function>(
        std::atomic_ref<void*>(operation_hooks[operation_find].trampoline).load(std::memory_order_acquire));
}

// The loop and the game's find, compared; out of line, so that the loop alone stays a short leaf.
BF_NOINLINE void* compared_find(void* tree, const std::int32_t* point, void* root, const std::int32_t* corner,
                                std::int32_t size) {
    void* const found = loop_descend(point, static_cast<void* const*>(root), corner, size);
    void* const answer = game_find()(tree, point, root, corner, size);
    if (answer != found) {
        loop_find.on.exchange(0);
        log::mod_log("longreach: the octree find as a loop differed from the game's (size %d) - the game's from now on",
                     size);
        return answer;
    }
    // Exactly one thread sees the count go from one below the mark to it.
    if (loop_find.equal.fetch_add(1) == loop_find_compared_finds - 1)
        log::mod_log("longreach: %lld octree finds as a loop equal the game's - the loop alone from now on",
                     static_cast<long long>(loop_find_compared_finds));
    return answer;
}

}  // namespace

void* loop_find_call(void* tree, const std::int32_t* point, void* root, const std::int32_t* corner,
                     std::int32_t size) {
    if (loop_find.on.load(std::memory_order_relaxed) == 0 || point == nullptr || root == nullptr || corner == nullptr)
        return game_find()(tree, point, root, corner, size);
    if (loop_find.equal.load(std::memory_order_relaxed) >= loop_find_compared_finds)
        return loop_descend(point, static_cast<void* const*>(root), corner, size);
    return compared_find(tree, point, root, corner, size);
}

}  // namespace bf::octree
