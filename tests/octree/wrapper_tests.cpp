// The seven octree operation wrappers over hand-assembled functions with the game's parameters,
// which recurse from their own code: which calls are rewritten, what the game's code receives at
// the root and one level down, what is counted, and what an exception leaves counted; alone and
// with another mod's pass-through detours above the wrappers, from whose code every call then
// comes; and an outer call of one operation from inside another's code.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "octree/feature_state.h"
#include "octree/find_sampling.h"
#include "octree/install.h"
#include "octree/operations.h"
#include "octree/registry.h"
#include "test_code.h"

namespace {

using namespace bf::octree;
using octree_test::calls;
using octree_test::shapes;
using corner = std::array<std::int32_t, 3>;

alignas(8) std::uint8_t trees[3][64];
void* const registered = trees[0];
void* const unregistered = trees[1];
void* const second_registered = trees[2];

// Each test runs with the wrappers alone and with pass-through detours above them.
const bool detour_above_cases[] = {false, true};
const char* above_name(bool above) { return above ? "a detour above the wrappers" : "the wrappers alone"; }

class OctreeWrappers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(wrapped.ok());
        octree_feature.cells_per_octant = 512;
        octree_feature.active.store(1);
        octree_feature.profile.store(1);
        register_tree(reinterpret_cast<std::uint64_t>(registered));
        register_tree(reinterpret_cast<std::uint64_t>(second_registered));
    }
    void TearDown() override {
        unregister_tree(reinterpret_cast<std::uint64_t>(registered));
        unregister_tree(reinterpret_cast<std::uint64_t>(second_registered));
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
    for (const bool above : detour_above_cases) {
        std::optional<octree_test::detours_above> other_mod;
        if (above) {
            ASSERT_TRUE(other_mod.emplace().ok());
        }
        for (const wrapper_case& c : cases) {
            for (int operation = 0; operation < operation_count; ++operation) {
                if (kind_of(operation) != c.kind) continue;
                SCOPED_TRACE(std::string(c.name) + ", " + octree_operations[operation].name + ", " +
                             above_name(above));
                octree_feature.active.store(c.active);
                octree_feature.profile.store(c.profile);
                outer_call call;
                make_call(call, operation, c.on_registered ? registered : unregistered, c.cells, c.size);
                const counted before = counts(operation);
                const std::uint64_t passed_before = octree_test::detours_above::calls(operation);
                calls.clear();

                const std::uint64_t result = octree_test::call_operation(operation, call.arguments);

                if (has_result(operation)) {
                    EXPECT_EQ(result, octree_test::result_of(operation));
                }
                std::optional<corner> root = c.cells;
                std::int32_t size = c.size;
                if (c.rewritten) {
                    size = c.kind == shape_kind::whole ? 1024 : 512;
                    if (root)
                        for (std::int32_t& cell : *root) cell = cell == 0 ? 0 : -512;
                }
                expect_received(operation, call, size, root);
                const counted after = counts(operation);
                const std::uint64_t large = c.profile && c.rewritten, game = c.profile && !c.rewritten;
                EXPECT_EQ(after.large - before.large, large);
                EXPECT_EQ(after.game - before.game, game);
                // The root call and the recursive one both went through the detour above.
                EXPECT_EQ(octree_test::detours_above::calls(operation) - passed_before, above ? 2u : 0u);
            }
        }
    }
}

// The root call of an operation on a large tree, with its corner and size as the game passes them.
void make_root_call(outer_call& call, int operation, void* tree) {
    const corner low{-256, 0, 0}, whole{-256, -256, -256};
    const shape_kind kind = kind_of(operation);
    std::optional<corner> cells;
    if (kind != shape_kind::clear) cells = kind == shape_kind::whole ? whole : low;
    make_call(call, operation, tree, cells, kind == shape_kind::whole ? 512 : 256);
}

std::int32_t enlarged_size(int operation) { return kind_of(operation) == shape_kind::whole ? 1024 : 512; }

// An exception leaves the game's code and the wrapper as any other way out does: the call and its
// ticks counted, and the next call an outer one again, rewritten.
TEST_F(OctreeWrappers, AnExceptionFromTheGameStillCountsTheCallAndLeavesTheNextCallOuter) {
    octree_test::inner_calls = 1;
    for (const bool above : detour_above_cases) {
        std::optional<octree_test::detours_above> other_mod;
        if (above) {
        ASSERT_TRUE(other_mod.emplace().ok());
    }
        for (int operation = 0; operation < operation_count; ++operation) {
            SCOPED_TRACE(std::string(octree_operations[operation].name) + ", " + above_name(above));
            outer_call call;
            make_root_call(call, operation, registered);
            const counted before = counts(operation);
            octree_test::throw_inside = true;
            EXPECT_THROW(octree_test::call_operation(operation, call.arguments), std::runtime_error);
            const counted after = counts(operation);
            EXPECT_EQ(after.large - before.large, 1u);
            EXPECT_EQ(after.game, before.game);
            EXPECT_GT(after.large_ticks, before.large_ticks);

            calls.clear();
            octree_test::call_operation(operation, call.arguments);
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].size, enlarged_size(operation));
            EXPECT_EQ(calls[1].size, enlarged_size(operation) / 2);
            EXPECT_EQ(counts(operation).large - after.large, 1u);
        }
    }
}

// An outer call made from inside another operation's game code (or from inside the same
// operation's, on another tree) is an outer call: its root is rewritten and its recursion passes,
// and the operation it was made from still recurses as its own.
TEST_F(OctreeWrappers, AnOuterCallFromInsideTheGameCodeOfAnotherCallIsRewritten) {
    octree_test::inner_calls = 1;
    for (const bool above : detour_above_cases) {
        std::optional<octree_test::detours_above> other_mod;
        if (above) {
        ASSERT_TRUE(other_mod.emplace().ok());
    }
        for (int outer = 0; outer < operation_count; ++outer) {
            for (int nested = 0; nested < operation_count; ++nested) {
                SCOPED_TRACE(std::string(octree_operations[nested].name) + " from inside " +
                             octree_operations[outer].name + ", " + above_name(above));
                outer_call first, second;
                make_root_call(first, outer, registered);
                make_root_call(second, nested, nested == outer ? second_registered : registered);
                for (int i = 0; i < 8; ++i) octree_test::nested_arguments[i] = second.arguments[i];
                octree_test::nested_operation = nested;
                const counted before_outer = counts(outer), before_nested = counts(nested);
                calls.clear();

                octree_test::call_operation(outer, first.arguments);

                // The outer root, the nested root and its recursive call, then the outer one's.
                ASSERT_EQ(calls.size(), 4u);
                const int order[4] = {outer, nested, nested, outer};
                const std::int32_t sizes[4] = {enlarged_size(outer), enlarged_size(nested), enlarged_size(nested) / 2,
                                               enlarged_size(outer) / 2};
                for (int k = 0; k < 4; ++k) {
                    EXPECT_EQ(calls[k].operation, order[k]) << k;
                    EXPECT_EQ(calls[k].size, sizes[k]) << k;
                }
                EXPECT_EQ(calls[1].arguments[0], second.arguments[0]);
                const std::uint64_t roots = nested == outer ? 2 : 1;
                EXPECT_EQ(counts(outer).large - before_outer.large, roots);
                if (nested != outer) {
                    EXPECT_EQ(counts(nested).large - before_nested.large, 1u);
                }
            }
        }
    }
}

// The wrappers run on the game's threads, whose last error the game may still read: a find with
// the profile on, counted and every 256th sampled (the call site's table written), leaves the
// error it found, on a game tree and on a large one, alone and below another mod's detour.
TEST_F(OctreeWrappers, AFindWithTheProfileOnLeavesTheThreadsLastErrorAsItFoundIt) {
    octree_test::inner_calls = 1;
    restart_find_sample_counters();
    sampled_module_base = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
    const corner low{-256, 0, -256};
    for (const bool above : detour_above_cases) {
        std::optional<octree_test::detours_above> other_mod;
        if (above) {
            ASSERT_TRUE(other_mod.emplace().ok());
        }
        for (void* tree : {unregistered, registered}) {
            SCOPED_TRACE(std::string(tree == registered ? "a large tree, " : "a game tree, ") + above_name(above));
            for (std::uint32_t i = 0; i < 2 * finds_per_sample; ++i) {
                outer_call call;
                make_call(call, operation_find, tree, low, 256);
                calls.clear();
                const DWORD error = 0xE0000000u + i;
                SetLastError(error);
                octree_test::call_operation(operation_find, call.arguments);
                const DWORD after = GetLastError();
                ASSERT_EQ(after, error) << "find " << i;
            }
        }
    }
    sampled_module_base = 0;
}

}  // namespace
