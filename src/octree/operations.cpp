// The seven octree operation wrappers. Each first tells the game's own recursive calls from outer
// calls, so that an inner call costs one test of a per-thread mark and goes on to the game's code
// at once; the rest of the work is out of line. The mark, not the return address, tells them
// apart: another mod's detour on the same place calls the wrapper from its own code, so that the
// game's recursion reaches the wrapper with a return address in that mod.
#include "octree/operations.h"

#include <windows.h>

#include <algorithm>

#include "base/compat.h"
#include "octree/feature_state.h"
#include "octree/find_sampling.h"
#include "octree/loop_find.h"
#include "octree/profile.h"
#include "octree/registry.h"

namespace bf::octree {

// Gives registered trees a larger cell range by replacing only the corner and size of a root call.
// A wrapper looks at its return address: a recursive call goes straight to the trampoline, while
// an outer one goes to the matching outer function, which checks shape and registry, swaps in the
// enlarged values if both fit, and runs the call inside a timing_scope. The trampolines in
// operation_hooks must be filled before a wrapper is entered. operation_counts collects the
// timings until the profile summary takes them.
octree_operation_hook operation_hooks[operation_count] = {};
operation_counters operation_counts[operation_count] = {};

namespace {

// Each thread's own counters, the first timed_thread_slots threads that time a call taking one
// each; the take's record of what it took from them.
thread_counters thread_counts[timed_thread_slots];
std::atomic<std::uint32_t> thread_slots_taken{0};
struct taken_record {
    SRWLOCK lock = SRWLOCK_INIT;
    timed_calls from_thread[timed_thread_slots];
};
taken_record taken;

// The calling thread's slot: 0 before its first timed call, then its number from 1, or
// shared_slot when every slot was taken.
constexpr std::uint32_t shared_slot = 0xFFFFFFFF;
BF_THREAD_OWN std::uint32_t own_slot;

BF_NOINLINE std::uint32_t claim_slot() {
    const std::uint32_t index = thread_slots_taken.fetch_add(1, std::memory_order_acq_rel);
    return index < timed_thread_slots ? index + 1 : shared_slot;
}

void count_timed_call(std::int32_t operation, std::uint8_t kind, std::uint64_t ticks) {
    std::uint32_t& slot = thread_own(own_slot);
    if (slot == 0) slot = claim_slot();
    if (slot != shared_slot) {
        // This thread alone writes these: plain adds, which the take reads whole.
        operation_counters& counts = thread_counts[slot - 1].operations[operation];
        counts.calls[kind].store(counts.calls[kind].load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        counts.ticks[kind].store(counts.ticks[kind].load(std::memory_order_relaxed) + ticks, std::memory_order_relaxed);
        return;
    }
    operation_counts[operation].calls[kind].fetch_add(1);
    operation_counts[operation].ticks[kind].fetch_add(ticks);
}

// Times one call of the game's code (or the loop) while on: counts the call and its ticks when it
// ends, also when an exception passes.
class timing_scope {
public:
    timing_scope(std::int32_t operation, std::uint8_t kind, bool on)
        : operation_(operation), kind_(kind), on_(on), start_(on ? profile_clock() : 0) {}
    ~timing_scope() {
        if (on_) count_timed_call(operation_, kind_, profile_clock() - start_);
    }
    timing_scope(const timing_scope&) = delete;
    timing_scope& operator=(const timing_scope&) = delete;

private:
    std::int32_t operation_;
    std::uint8_t kind_;
    bool on_;
    std::uint64_t start_;
};

std::uint32_t slots_in_use() { return std::min(thread_slots_taken.load(std::memory_order_acquire), timed_thread_slots); }

}  // namespace

void take_timed_calls(timed_calls& out) {
    AcquireSRWLockExclusive(&taken.lock);
    for (int operation = 0; operation < operation_count; ++operation)
        for (int kind = 0; kind < 2; ++kind) {
            out.calls[operation][kind] = operation_counts[operation].calls[kind].exchange(0);
            out.ticks[operation][kind] = operation_counts[operation].ticks[kind].exchange(0);
        }
    const std::uint32_t slots = slots_in_use();
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
        timed_calls& before = taken.from_thread[slot];
        for (int operation = 0; operation < operation_count; ++operation)
            for (int kind = 0; kind < 2; ++kind) {
                const struct {
                    std::uint64_t calls, ticks;
                } now = {
                    thread_counts[slot].operations[operation].calls[kind].load(std::memory_order_relaxed),
                    thread_counts[slot].operations[operation].ticks[kind].load(std::memory_order_relaxed)};
                out.calls[operation][kind] += now.calls - before.calls[operation][kind];
                out.ticks[operation][kind] += now.ticks - before.ticks[operation][kind];
                before.calls[operation][kind] = now.calls;
                before.ticks[operation][kind] = now.ticks;
            }
    }
    ReleaseSRWLockExclusive(&taken.lock);
}

void read_timed_calls(timed_calls& out) {
    AcquireSRWLockShared(&taken.lock);
    for (int operation = 0; operation < operation_count; ++operation)
        for (int kind = 0; kind < 2; ++kind) {
            out.calls[operation][kind] = operation_counts[operation].calls[kind].load(std::memory_order_relaxed);
            out.ticks[operation][kind] = operation_counts[operation].ticks[kind].load(std::memory_order_relaxed);
        }
    const std::uint32_t slots = slots_in_use();
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
        const timed_calls& before = taken.from_thread[slot];
        for (int operation = 0; operation < operation_count; ++operation)
            for (int kind = 0; kind < 2; ++kind) {
                out.calls[operation][kind] +=
                    thread_counts[slot].operations[operation].calls[kind].load(std::memory_order_relaxed) -
                    before.calls[operation][kind];
                out.ticks[operation][kind] +=
                    thread_counts[slot].operations[operation].ticks[kind].load(std::memory_order_relaxed) -
                    before.ticks[operation][kind];
            }
    }
    ReleaseSRWLockShared(&taken.lock);
}

namespace {

// The field is a plain pointer, so atomic_ref makes the load atomic, and it is read afresh on
// every call. Function must be the type that belongs to the operation, as the cast checks nothing.
template <class Function>
Function trampoline(std::int32_t operation) {
    return reinterpret_cast<Function>(
        std::atomic_ref<void*>(operation_hooks[operation].trampoline).load(std::memory_order_acquire));
}

// Per thread and operation: the tree of the outer call whose game code runs on this thread, null
// while none does. A call of the same operation on that tree is the game's recursion; a call of
// another operation from inside the game's code (a walk's visitor that finds a part), or of this
// one on another tree, is an outer call of its own (a nested call of the same operation on the
// same tree cannot be told from the recursion; the game's code makes none). A call with a null
// tree passes straight on, as it would as an outer call: no tree of the game is null. The mark
// lives in the module's TLS block, so that setting and reading it allocates nothing and leaves the
// thread's last error alone; a thread older than the module has its zeroed copy too.
BF_THREAD_OWN const void* outer_trees[operation_count];

bool is_inner(std::int32_t operation, const void* tree) { return thread_own(outer_trees[operation]) == tree; }

// Marks an outer call's tree for its operation while the game's code runs under it; the mark that
// was there before (another tree's call, further out) comes back on every way out, an exception
// from the game's code or a visitor included.
class outer_call {
public:
    outer_call(std::int32_t operation, const void* tree)
        : mark_(thread_own(outer_trees[operation])), before_(mark_) {
        mark_ = tree;
    }
    ~outer_call() { mark_ = before_; }
    outer_call(const outer_call&) = delete;
    outer_call& operator=(const outer_call&) = delete;

private:
    const void*& mark_;
    const void* before_;
};

bool profiling() { return octree_feature.profile.load(std::memory_order_relaxed) != 0; }
bool active() { return octree_feature.active.load(std::memory_order_relaxed) != 0; }
// Signed, so that -cells() gives a negative corner. Corner and size read it separately and fit
// together only while the value stays the same.
std::int32_t cells() { return static_cast<std::int32_t>(octree_feature.cells_per_octant); }

// An outer call on one octant of a registered tree: the game's size and a corner of -256 or 0.
bool is_octant_root(const void* tree, const std::int32_t* corner, std::int32_t size) {
    // The cheap tests come first, so a call of another size never reaches the registry lookup, and
    // a null corner is turned away before the loop reads it.
    if (size != game_cells_per_octant || corner == nullptr || !active()) return false;
    for (int axis = 0; axis < 3; ++axis)
        if (corner[axis] != -game_cells_per_octant && corner[axis] != 0) return false;
    return is_large_tree(tree);
}

// An outer call on the whole of a registered tree: twice the game's size from its lowest corner.
bool is_whole_root(const void* tree, const std::int32_t* corner, std::int32_t size) {
    // From -256, a size of 512 spans -256 to 255 on each axis. Only one corner fits here, where
    // is_octant_root accepts eight.
    if (size != 2 * game_cells_per_octant || corner == nullptr || !active()) return false;
    for (int axis = 0; axis < 3; ++axis)
        if (corner[axis] != -game_cells_per_octant) return false;
    return is_large_tree(tree);
}

// Held by value in the outer function's frame, since the callee gets a pointer to cell that must
// stay valid until the call returns.
struct enlarged_corner {
    std::int32_t cell[3];
};

// Relies on is_octant_root having passed the corner, as anything but 0 is taken for the low side.
// With 1024 cells per octant, {-256, 0, -256} becomes {-1024, 0, -1024}, so the octants still meet
// at 0.
enlarged_corner enlarge_octant(const std::int32_t* corner) {
    enlarged_corner out;
    for (int axis = 0; axis < 3; ++axis) out.cell[axis] = corner[axis] == 0 ? 0 : -cells();
    return out;
}

// Goes with a size of 2 * cells(): with 1024 cells per octant, 2048 cells from -1024 reach 1023 on
// each axis.
enlarged_corner enlarge_whole() { return {{-cells(), -cells(), -cells()}}; }

// An outer find on a root, with the geometry the game's code is to get. The loop alone answers it
// without a mark: no game code runs under it, so nothing can be told from the game's recursion.
inline void* find_root(void* tree, const std::int32_t* point, void* root, const std::int32_t* corner,
                       std::int32_t size, std::uint8_t kind, bool timed) {
    if (loop_find_alone() && point != nullptr && root != nullptr && corner != nullptr) {
        const timing_scope scope(operation_find, kind, timed);
        return loop_descend(point, static_cast<void* const*>(root), corner, size);
    }
    const outer_call mark(operation_find, tree);
    const timing_scope scope(operation_find, kind, timed);
    return loop_find_call(tree, point, root, corner, size);
}

// The cheap tests come first: the size and the corner, which the game's own trees share with the
// large ones, then the switch; the registry's lookup only for a root call.
BF_NOINLINE void* find_outer(void* tree, const std::int32_t* point, void* root, const std::int32_t* corner,
                             std::int32_t size, const void* return_address) {
    const bool timed = profiling();
    if (is_octant_root(tree, corner, size)) {
        const enlarged_corner local = enlarge_octant(corner);
        return find_root(tree, point, root, local.cell, cells(), large_tree, timed);
    }
    if (timed) sample_find_call(tree, corner, size, return_address);
    return find_root(tree, point, root, corner, size, game_tree, timed);
}

// The two forms of a root call: one octant (the game's size, a corner of -256 or 0) or the whole
// cube (twice the size, the corner -256 on every axis).
enum class root_form : std::uint8_t { octant, whole };

// An outer call of one operation: on a registered tree's root it goes to the game's code with the
// enlarged corner and size, else as it came; `call` passes the operation's other arguments on.
// Inlined into each operation's out-of-line outer call.
template <std::int32_t operation, class Function, root_form form, class Call>
inline auto outer(void* tree, const std::int32_t* corner, std::int32_t size, Call call) {
    const outer_call mark(operation, tree);
    const auto game = trampoline<Function>(operation);
    const bool timed = profiling();
    if (form == root_form::octant ? is_octant_root(tree, corner, size) : is_whole_root(tree, corner, size)) {
        const enlarged_corner local = form == root_form::octant ? enlarge_octant(corner) : enlarge_whole();
        timing_scope scope(operation, large_tree, timed);
        return call(game, local.cell, form == root_form::octant ? cells() : 2 * cells());
    }
    timing_scope scope(operation, game_tree, timed);
    return call(game, corner, size);
}

BF_NOINLINE std::uint64_t insert_outer(void* tree, std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                       const std::int32_t* corner, std::int32_t size) {
    return outer<operation_insert, insert_function, root_form::octant>(
        tree, corner, size, [&](insert_function game, const std::int32_t* at, std::int32_t cells_across) {
            return game(tree, a, b, c, at, cells_across);
        });
}

BF_NOINLINE std::uint64_t remove_outer(void* tree, std::uint64_t a, std::uint64_t b, const std::int32_t* corner,
                                       std::int32_t size) {
    return outer<operation_remove, remove_function, root_form::octant>(
        tree, corner, size, [&](remove_function game, const std::int32_t* at, std::int32_t cells_across) {
            return game(tree, a, b, at, cells_across);
        });
}

// The clear has no corner: the root call is the game's size on a registered tree.
BF_NOINLINE void clear_outer(void* tree, std::uint64_t a, std::int32_t size) {
    const outer_call mark(operation_clear, tree);
    const auto game = trampoline<clear_function>(operation_clear);
    const bool timed = profiling();
    if (size == game_cells_per_octant && active() && is_large_tree(tree)) {
        timing_scope scope(operation_clear, large_tree, timed);
        game(tree, a, cells());
        return;
    }
    timing_scope scope(operation_clear, game_tree, timed);
    game(tree, a, size);
}

BF_NOINLINE void bounds_outer(void* tree, std::uint64_t a, const std::int32_t* corner, std::int32_t size,
                              std::uint64_t b, std::uint64_t c) {
    outer<operation_bounds, bounds_function, root_form::whole>(
        tree, corner, size, [&](bounds_function game, const std::int32_t* at, std::int32_t cells_across) {
            game(tree, a, at, cells_across, b, c);
        });
}

BF_NOINLINE void range_outer(void* tree, std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d,
                             const std::int32_t* corner, std::int32_t size) {
    outer<operation_range, range_function, root_form::octant>(
        tree, corner, size, [&](range_function game, const std::int32_t* at, std::int32_t cells_across) {
            game(tree, a, b, c, d, at, cells_across);
        });
}

BF_NOINLINE std::uint64_t whole_outer(void* tree, std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                      const std::int32_t* corner, std::int32_t size, std::uint64_t d,
                                      std::uint64_t e) {
    return outer<operation_whole, whole_function, root_form::whole>(
        tree, corner, size, [&](whole_function game, const std::int32_t* at, std::int32_t cells_across) {
            return game(tree, a, b, c, at, cells_across, d, e);
        });
}

// Below the game's size a call is no root call, and the recursion under one passes only smaller
// sizes: with neither the profile nor the loop to serve, it goes on to the game's code without
// the mark's test, as the insert's does.
bool plain_small_find(std::int32_t size) {
    return size < game_cells_per_octant && !profiling() && loop_find.on.load(std::memory_order_relaxed) == 0;
}

}  // namespace

void* find_wrapper(void* tree, const std::int32_t* point, void* root, const std::int32_t* corner, std::int32_t size) {
    if (plain_small_find(size) || is_inner(operation_find, tree))
        return trampoline<find_function>(operation_find)(tree, point, root, corner, size);
    return find_outer(tree, point, root, corner, size, BF_RETURN_ADDRESS());
}

// Below the game's size no call is a root call, and the game's recursion under one passes only
// smaller sizes: such a call goes to the game's code as it came, whether it is the recursion or an
// outer call of its own, and the per-thread mark is read only where it decides something, at the
// root's size and above (the large tree's first level below its root has the game's size and
// corner values) and while the profile counts outer calls of every size. An outer call below the
// game's size sets no mark while the profile is off; one that runs while the profile is switched
// on is counted once more, at the level it had reached (the game itself makes no such call).
std::uint64_t insert_wrapper(void* tree, std::uint64_t a, std::uint64_t b, std::uint64_t c,
                             const std::int32_t* corner, std::int32_t size) {
    if ((size < game_cells_per_octant && !profiling()) || is_inner(operation_insert, tree))
        return trampoline<insert_function>(operation_insert)(tree, a, b, c, corner, size);
    return insert_outer(tree, a, b, c, corner, size);
}

std::uint64_t remove_wrapper(void* tree, std::uint64_t a, std::uint64_t b, const std::int32_t* corner,
                             std::int32_t size) {
    if (is_inner(operation_remove, tree))
        return trampoline<remove_function>(operation_remove)(tree, a, b, corner, size);
    return remove_outer(tree, a, b, corner, size);
}

void clear_wrapper(void* tree, std::uint64_t a, std::int32_t size) {
    if (is_inner(operation_clear, tree)) return trampoline<clear_function>(operation_clear)(tree, a, size);
    clear_outer(tree, a, size);
}

void bounds_wrapper(void* tree, std::uint64_t a, const std::int32_t* corner, std::int32_t size, std::uint64_t b,
                    std::uint64_t c) {
    if (is_inner(operation_bounds, tree))
        return trampoline<bounds_function>(operation_bounds)(tree, a, corner, size, b, c);
    bounds_outer(tree, a, corner, size, b, c);
}

void range_wrapper(void* tree, std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d,
                   const std::int32_t* corner, std::int32_t size) {
    if (is_inner(operation_range, tree))
        return trampoline<range_function>(operation_range)(tree, a, b, c, d, corner, size);
    range_outer(tree, a, b, c, d, corner, size);
}

std::uint64_t whole_wrapper(void* tree, std::uint64_t a, std::uint64_t b, std::uint64_t c, const std::int32_t* corner,
                            std::int32_t size, std::uint64_t d, std::uint64_t e) {
    if (is_inner(operation_whole, tree))
        return trampoline<whole_function>(operation_whole)(tree, a, b, c, corner, size, d, e);
    return whole_outer(tree, a, b, c, corner, size, d, e);
}

}  // namespace bf::octree
