// The seven octree operation wrappers over hand-assembled functions with the game's parameters,
// whose recursive calls come from inside their inner windows: which calls are rewritten, what the
// game's code receives at the root and one level down, what is counted, and what an exception
// leaves counted.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "octree/feature_state.h"
#include "octree/operations.h"
#include "octree/registry.h"
#include "test_code.h"

namespace {

using namespace bf::mod;
using octree_test::calls;
using octree_test::shapes;
using corner = std::array<std::int32_t, 3>;

// Only the addresses matter to this file: SetUp registers the first buffer as a large tree, while
// the second is never registered here and so plays a tree of the game's own size.
alignas(8) std::uint8_t trees[2][64];
void* const registered = trees[0];
void* const unregistered = trees[1];

// gtest builds a new fixture for each test, so the detours go in before SetUp and come out after
// TearDown has put the feature state back.
class OctreeWrappers : public ::testing::Test {
protected:
    // A failed assertion returns before the feature state is touched; gtest then skips the test
    // body but still runs TearDown.
    void SetUp() override {
        ASSERT_TRUE(wrapped.ok());
        // The recursive call lies inside the smallest inner window, as the game's recursion does.
        ASSERT_LT(lt_clear_inner_return - reinterpret_cast<const std::uint8_t*>(lt_clear),
                  static_cast<std::ptrdiff_t>(octree_operations[operation_clear].inner_window));
        // Twice the 256 cells of a game octant, so a rewritten octant root goes from size 256 to
        // 512, and a corner value of -256 becomes -512.
        octree_feature.cells_per_octant = 512;
        octree_feature.active.store(1);
        octree_feature.profile.store(1);
        register_tree(reinterpret_cast<std::uint64_t>(registered));
    }
    // The operation counters are not reset here, which is why the tests compare counts taken
    // before and after a call.
    void TearDown() override {
        unregister_tree(reinterpret_cast<std::uint64_t>(registered));
        octree_feature.active.store(0);
        octree_feature.profile.store(0);
        octree_feature.cells_per_octant = game_cells_per_octant;
    }
    octree_test::wrapped_operations wrapped;
};

struct counted {
    std::uint64_t large, game, large_ticks;
};

// The three loads are separate, not one atomic snapshot. That is enough here because the counted
// calls run on the test's own thread between two snapshots.
counted counts(int operation) {
    const operation_counters& c = operation_counts[operation];
    return {c.calls[large_tree].load(), c.calls[game_tree].load(), c.ticks[large_tree].load()};
}

// The arguments of one outer call: distinct pass-through values, the tree, the corner and size.
struct outer_call {
    // The corner argument holds the address of cells in this same object, so a copy would still
    // point at the original. That is why make_call fills the caller's object by reference.
    std::uint64_t arguments[8];
    corner cells;
};

// The patterns go in first (0x1111111111111111 for argument 0 up to 0x8888888888888888 for
// argument 7), then the tree, size and corner overwrite their own slots. A swapped or lost
// pass-through argument therefore shows up as a wrong pattern. For an operation without a corner,
// cells is ignored.
void make_call(outer_call& call, int operation, void* tree, std::optional<corner> cells, std::int32_t size) {
    for (int i = 0; i < 8; ++i) call.arguments[i] = 0x1111111111111111ull * static_cast<std::uint64_t>(i + 1);
    call.arguments[0] = reinterpret_cast<std::uint64_t>(tree);
    // Going through uint32 keeps the upper half of the 64-bit slot zero instead of sign-extending
    // the size.
    call.arguments[shapes[operation].size] = static_cast<std::uint32_t>(size);
    if (shapes[operation].corner < 0) return;
    if (cells) call.cells = *cells;
    call.arguments[shapes[operation].corner] = cells ? reinterpret_cast<std::uint64_t>(call.cells.data()) : 0;
}

// The other three operations return void, so whatever call_operation gives back for them is not
// compared.
bool has_result(int operation) {
    return operation == operation_find || operation == operation_insert || operation == operation_remove ||
           operation == operation_whole;
}

// The root call as the game's code must receive it, and the one call below it, which the game's
// code derives from the root (size halved, corner moved into the upper x and z halves) and which
// reaches the game unchanged.
void expect_received(int operation, const outer_call& call, std::int32_t root_size, std::optional<corner> root) {
    // A fatal failure leaves only this helper; the caller still goes on to check the counters.
    ASSERT_EQ(calls.size(), 2u);
    const int size_at = shapes[operation].size, corner_at = shapes[operation].corner;
    const std::int32_t half = root_size / 2;
    for (int level = 0; level < 2; ++level) {
        SCOPED_TRACE(level == 0 ? "root" : "inner");
        const octree_test::recorded_call& got = calls[level];
        EXPECT_EQ(got.operation, operation);
        // The size and corner slots are left out because they may rightly change; they are
        // compared by value below, the corner through its recorded cells and not its pointer.
        for (int i = 0; i < shapes[operation].arguments; ++i)
            if (i != size_at && i != corner_at) {
                EXPECT_EQ(got.arguments[i], call.arguments[i]) << "argument " << i;
            }
        EXPECT_EQ(got.size, level == 0 ? root_size : half);
        if (corner_at < 0) continue;
        ASSERT_EQ(got.has_corner, root.has_value());
        if (!root) continue;
        // With a root of size 512 at (-512, 0, -512), half is 256 and the inner corner is (-256,
        // 0, -256). That is exactly the geometry of a game octant root, so a wrapper that judged
        // by size and corner alone would widen the inner call as well and fail here.
        const corner want = level == 0 ? *root : corner{(*root)[0] + half, (*root)[1], (*root)[2] + half};
        EXPECT_EQ((corner{got.corner[0], got.corner[1], got.corner[2]}), want);
    }
}

// The kinds differ in what marks a root call: size 256 with each corner value -256 or 0, size 512
// at -256 on all axes, or size 256 alone.
enum class shape_kind { octant, whole, clear };

shape_kind kind_of(int operation) {
    if (operation == operation_clear) return shape_kind::clear;
    if (operation == operation_bounds || operation == operation_whole) return shape_kind::whole;
    return shape_kind::octant;
}

struct wrapper_case {
    const char* name;
    shape_kind kind;
    bool on_registered;
    bool active;
    bool profile;
    // An empty value is passed as a null corner pointer, except for clear, which has no corner at
    // all.
    std::optional<corner> cells;
    std::int32_t size;
    bool rewritten;
};

TEST_F(OctreeWrappers, RewriteOnlyRootCallsOnLargeTreesAndCountOuterCalls) {
    const corner low{-256, 0, -256}, whole{-256, -256, -256};
    // Each case that is not rewritten departs from a rewritten one in a single respect, so a
    // failure points at the condition that was missed.
    const wrapper_case cases[] = {
        {"octant root on a large tree", shape_kind::octant, true, true, true, low, 256, true},
        {"upper octant root on a large tree", shape_kind::octant, true, true, true, corner{0, 0, 0}, 256, true},
        {"octant root with the profile off", shape_kind::octant, true, true, false, low, 256, true},
        {"octant root on a game tree", shape_kind::octant, false, true, true, low, 256, false},
        {"corner off the octant grid", shape_kind::octant, true, true, true, corner{-256, 128, 0}, 256, false},
        {"null corner", shape_kind::octant, true, true, true, std::nullopt, 256, false},
        {"not the octant size", shape_kind::octant, true, true, true, low, 128, false},
        {"feature not active", shape_kind::octant, true, false, true, low, 256, false},
        {"whole root on a large tree", shape_kind::whole, true, true, true, whole, 512, true},
        {"whole root with the profile off", shape_kind::whole, true, true, false, whole, 512, true},
        {"whole size from an octant corner", shape_kind::whole, true, true, true, low, 512, false},
        {"whole root on a game tree", shape_kind::whole, false, true, true, whole, 512, false},
        {"whole null corner", shape_kind::whole, true, true, true, std::nullopt, 512, false},
        {"whole corner at the octant size", shape_kind::whole, true, true, true, whole, 256, false},
        {"whole with the feature not active", shape_kind::whole, true, false, true, whole, 512, false},
        {"clear root on a large tree", shape_kind::clear, true, true, true, std::nullopt, 256, true},
        {"clear root with the profile off", shape_kind::clear, true, true, false, std::nullopt, 256, true},
        {"clear on a game tree", shape_kind::clear, false, true, true, std::nullopt, 256, false},
        {"clear below the root size", shape_kind::clear, true, true, true, std::nullopt, 128, false},
        {"clear with the feature not active", shape_kind::clear, true, false, true, std::nullopt, 256, false},
    };
    octree_test::inner_calls = 1;
    octree_test::child_mask = 5;  // upper x and z: from the rewritten root, size 256 at (-256, 0, -256)
    for (const wrapper_case& c : cases) {
        for (int operation = 0; operation < operation_count; ++operation) {
            if (kind_of(operation) != c.kind) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + octree_operations[operation].name);
            octree_feature.active.store(c.active);
            octree_feature.profile.store(c.profile);
            outer_call call;
            make_call(call, operation, c.on_registered ? registered : unregistered, c.cells, c.size);
            const counted before = counts(operation);
            // The record must hold this call alone, since expect_received wants exactly two
            // entries: the outer call and its one nested call.
            calls.clear();

            const std::uint64_t result = octree_test::call_operation(operation, call.arguments);

            if (has_result(operation)) {
                EXPECT_EQ(result, octree_test::result_of(operation));
            }
            std::optional<corner> root = c.cells;
            std::int32_t size = c.size;
            if (c.rewritten) {
                size = c.kind == shape_kind::whole ? 1024 : 512;
                // Rewritten cases have only 0 and -256 as corner values, so (-256, 0, -256)
                // becomes (-512, 0, -512) and (0, 0, 0) stays.
                if (root)
                    for (std::int32_t& cell : *root) cell = cell == 0 ? 0 : -512;
            }
            expect_received(operation, call, size, root);
            const counted after = counts(operation);
            // The counter follows the rewrite, not the tree: a call on the registered tree with a
            // null corner counts as a game call. With the profile off neither counter moves,
            // though the rewrite still happens. The nested call adds nothing, so the sum rises by
            // one at most.
            const std::uint64_t large = c.profile && c.rewritten, game = c.profile && !c.rewritten;
            EXPECT_EQ(after.large - before.large, large);
            EXPECT_EQ(after.game - before.game, game);
        }
    }
}

TEST_F(OctreeWrappers, AnExceptionFromTheGameStillCountsTheCallAndItsTicks) {
    const corner low{-256, 0, 0}, whole{-256, -256, -256};
    for (int operation = 0; operation < operation_count; ++operation) {
        SCOPED_TRACE(octree_operations[operation].name);
        const shape_kind kind = kind_of(operation);
        outer_call call;
        // Both geometries are valid roots on the registered tree, so each call belongs to the
        // large counter.
        make_call(call, operation, registered, kind == shape_kind::whole ? whole : low,
                  kind == shape_kind::whole ? 512 : 256);
        const counted before = counts(operation);
        // Set again for each operation, because the flag applies to the next operation only.
        octree_test::throw_inside = true;
        EXPECT_THROW(octree_test::call_operation(operation, call.arguments), std::runtime_error);
        const counted after = counts(operation);
        EXPECT_EQ(after.large - before.large, 1u);
        EXPECT_EQ(after.game, before.game);
        // The ticks must grow strictly, so the time spent before the throw has to be added while
        // the exception unwinds through the wrapper.
        EXPECT_GT(after.large_ticks, before.large_ticks);
    }
}

}  // namespace
