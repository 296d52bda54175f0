// The loop find against a recursive find of the test's own in the place of the game's (called
// through the find's trampoline, as the loop find calls the game's): the descent's edge cases,
// the switch off, the comparison with its one message at the 20,000th equal result, the loop
// alone after it, a difference that switches the loop off for good, and eight threads comparing
// at once.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "game_memory.h"
#include "octree/loop_find.h"
#include "octree/operations.h"

namespace {

using namespace bf::octree;
using bf::test::log_capture;
using cell = std::array<std::int32_t, 3>;
using lines = std::vector<std::string>;

struct node {
    void* child[8] = {};
};

// Nodes of the trees a test builds; freed with it.
class tree_nodes {
public:
    void** make() {
        nodes_.push_back(std::make_unique<node>());
        return nodes_.back()->child;
    }
    // Stores item at the point's cell of the cube at corner, making the nodes on the way.
    void insert(void** root, const cell& point, cell corner, std::int32_t size, void* item) {
        void** slot = root;
        for (;;) {
            if (*slot == nullptr) *slot = make();
            void** at = static_cast<void**>(*slot);
            if (size == 1) {
                at[0] = item;
                return;
            }
            const std::int32_t half = size / 2;
            int child = 0;
            for (int axis = 0; axis < 3; ++axis)
                if (point[axis] >= corner[axis] + half) child |= 1 << axis, corner[axis] += half;
            slot = &at[child];
            size = half;
        }
    }

private:
    std::vector<std::unique_ptr<node>> nodes_;
};

// The game's find as the game has it, one call per level; it answers null at odd_size, as a find
// that differs from a plain descent would.
std::atomic<std::uint64_t> game_calls{0};
std::atomic<std::int32_t> odd_size{0};
int null_answer_marker;

void* recursive_find(void* tree, const std::int32_t* point, void* root, const std::int32_t* corner, std::int32_t size) {
    auto* const* at = static_cast<void* const*>(*static_cast<void* const*>(root));
    if (at == nullptr || size == odd_size.load(std::memory_order_relaxed)) return nullptr;
    if (size <= 1) return at[0];
    const std::int32_t half = size / 2;
    std::int32_t child_corner[3];
    int child = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const bool upper = point[axis] >= corner[axis] + half;
        child |= upper << axis;
        child_corner[axis] = corner[axis] + (upper ? half : 0);
    }
    return recursive_find(tree, point, const_cast<void**>(&at[child]), child_corner, half);
}

void* game_find(void* tree, const std::int32_t* point, void* root, const std::int32_t* corner, std::int32_t size) {
    game_calls.fetch_add(1);
    if (point == nullptr || root == nullptr || corner == nullptr) return &null_answer_marker;
    return recursive_find(tree, point, root, corner, size);
}

constexpr std::int32_t large_size = 512;
const cell large_corner = {-512, 0, -512};
const char equal_message[] = "longreach: 20000 octree finds as a loop equal the game's - the loop alone from now on";

class LoopFind : public ::testing::Test {
protected:
    void SetUp() override {
        operation_hooks[operation_find].trampoline = reinterpret_cast<void*>(game_find);
        loop_find.on.store(0);
        loop_find.equal.store(0);
        game_calls.store(0);
        odd_size.store(0);
        root = nodes.make();
        for (std::size_t i = 0; i < std::size(parts); ++i)
            nodes.insert(&root, parts[i], large_corner, large_size, &items[i]);
    }
    void TearDown() override {
        operation_hooks[operation_find].trampoline = nullptr;
        loop_find.on.store(0);
        loop_find.equal.store(0);
    }
    void* find(const cell& point) {
        return loop_find_call(tree, point.data(), &root, large_corner.data(), large_size);
    }
    // The item placed at a cell, or null.
    void* item_at(const cell& point) {
        for (std::size_t i = 0; i < std::size(parts); ++i)
            if (parts[i] == point) return &items[i];
        return nullptr;
    }

    tree_nodes nodes;
    void* root = nullptr;
    void* const tree = reinterpret_cast<void*>(0x7100003a8ull);
    // Both sides of every level's midline on each axis, the cube's corners, and negative cells.
    const cell parts[8] = {{-512, 0, -512}, {-1, 511, -1},   {-257, 256, -256}, {-256, 255, -257},
                           {-300, 300, -3}, {-301, 300, -3}, {-2, 1, -512},     {-511, 510, -2}};
    int items[8] = {};
};

TEST_F(LoopFind, TheDescentFindsWhatTheTreeHoldsAndStopsAtAnEmptyCube) {
    for (const cell& part : parts) EXPECT_EQ(loop_descend(part.data(), &root, large_corner.data(), large_size), item_at(part));
    // Cells next to the parts, across each level's midline, are empty; one cube on the way is missing.
    const cell empty[] = {{-300, 300, -4}, {-302, 300, -3}, {-256, 256, -256}, {-256, 256, -257}, {-1, 510, -1}};
    for (const cell& point : empty) EXPECT_EQ(loop_descend(point.data(), &root, large_corner.data(), large_size), nullptr);

    // Built by hand: the smallest cubes.
    int item = 0, other = 0;
    const cell origin = {0, 0, 0};
    const struct {
        const char* name;
        std::int32_t size;
        cell point;
        void* expected;
    } cases[] = {
        {"one cell: the root node's first pointer", 1, {0, 0, 0}, &item},
        {"upper half on x only, size 2: child 1's first pointer", 2, {1, 0, 0}, &other},
        {"lower half on every axis, size 2: child 0", 2, {0, 0, 0}, nullptr},
        {"a child that is null halfway down", 4, {3, 0, 0}, nullptr},
    };
    node cell_node{{&item}}, child_one{{&other}}, size_two{{nullptr, child_one.child}};
    node lower_half_only{{&item}}, halfway{{nullptr, lower_half_only.child}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* top = c.size == 1 ? cell_node.child : c.size == 2 ? size_two.child : halfway.child;
        EXPECT_EQ(loop_descend(c.point.data(), &top, origin.data(), c.size), c.expected);
    }
    void* no_root = nullptr;
    EXPECT_EQ(loop_descend(origin.data(), &no_root, origin.data(), 512), nullptr);
}

TEST_F(LoopFind, SwitchedOffEveryFindIsTheGamesAndNothingIsCounted) {
    log_capture log;
    odd_size.store(64);  // the game's find answers null where the loop would find a part
    for (const cell& part : parts) EXPECT_EQ(find(part), nullptr);
    EXPECT_EQ(game_calls.load(), std::size(parts));
    EXPECT_EQ(loop_find.equal.load(), 0);
    EXPECT_EQ(log.lines(), lines{});
}

TEST_F(LoopFind, ANullPointRootOrCornerGoesToTheGameUncompared) {
    set_loop_find(true);
    const cell point = parts[0];
    EXPECT_EQ(loop_find_call(tree, nullptr, &root, large_corner.data(), large_size), &null_answer_marker);
    EXPECT_EQ(loop_find_call(tree, point.data(), nullptr, large_corner.data(), large_size), &null_answer_marker);
    EXPECT_EQ(loop_find_call(tree, point.data(), &root, nullptr, large_size), &null_answer_marker);
    EXPECT_EQ(game_calls.load(), 3u);
    EXPECT_EQ(loop_find.equal.load(), 0);
    EXPECT_EQ(loop_find.on.load(), 1);
}

TEST_F(LoopFind, TwentyThousandEqualResultsThenTheLoopAlone) {
    log_capture log;
    set_loop_find(true);
    const cell empty = {-5, 5, -5};
    for (int i = 0; i < 19999; ++i) {
        const cell& point = i % 3 == 0 ? empty : parts[i % 8];
        ASSERT_EQ(find(point), item_at(point)) << i;
    }
    EXPECT_EQ(log.lines(), lines{});
    EXPECT_EQ(find(parts[1]), &items[1]);
    EXPECT_EQ(loop_find.equal.load(), 20000);
    EXPECT_EQ(game_calls.load(), 20000u);
    EXPECT_EQ(log.lines(), lines{equal_message});

    // The game's find is no longer asked: a find it would answer differently gives the loop's answer.
    odd_size.store(2);
    for (const cell& part : parts) EXPECT_EQ(find(part), item_at(part));
    EXPECT_EQ(game_calls.load(), 20000u);
    EXPECT_EQ(loop_find.on.load(), 1);
    EXPECT_EQ(log.lines(), lines{equal_message});
}

TEST_F(LoopFind, ADifferenceOnTheFifthFindSwitchesTheLoopOffForGood) {
    log_capture log;
    set_loop_find(true);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(find(parts[i]), &items[i]);
    odd_size.store(16);
    EXPECT_EQ(find(parts[4]), nullptr);  // the game's answer
    EXPECT_EQ(loop_find.on.load(), 0);
    EXPECT_EQ(loop_find.equal.load(), 4);
    const lines differed = {
        "longreach: the octree find as a loop differed from the game's (size 512) - the game's from now on"};
    EXPECT_EQ(log.lines(), differed);

    // From now on the game answers alone, also where the two would agree again.
    odd_size.store(0);
    for (const cell& part : parts) EXPECT_EQ(find(part), item_at(part));
    odd_size.store(16);
    EXPECT_EQ(find(parts[5]), nullptr);
    EXPECT_EQ(game_calls.load(), 5u + std::size(parts) + 1);
    EXPECT_EQ(loop_find.equal.load(), 4);
    EXPECT_EQ(log.lines(), differed);
}

// Threads that read the count below 20,000 just before it got there still compare, so the count
// ends above it by at most one find for each of the other threads.
TEST_F(LoopFind, EightThreadsComparingAtOnceLogTheMessageOnceAndNeverAnswerWrong) {
    log_capture log;
    set_loop_find(true);
    constexpr int threads = 8, finds = 5000;
    std::atomic<int> ready{0};
    std::atomic<std::uint64_t> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads) {
            }
            for (int i = 0; i < finds; ++i) {
                const cell point = i % 2 ? parts[(i + t) % 8] : cell{-100 - t, 100, -1 - i % 512};
                if (find(point) != item_at(point)) wrong.fetch_add(1);
            }
        });
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_GE(loop_find.equal.load(), 20000);
    EXPECT_LE(loop_find.equal.load(), 20000 + threads - 1);
    EXPECT_EQ(game_calls.load(), static_cast<std::uint64_t>(loop_find.equal.load()));
    EXPECT_EQ(loop_find.on.load(), 1);
    EXPECT_EQ(log.lines(), lines{equal_message});
}

}  // namespace
