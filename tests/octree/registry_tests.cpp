// The large tree registry: its edge cases, the rebuild, the full table, the two body wrappers over
// hand-assembled set-up and teardown functions, and lookups while other threads change it.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "game_memory.h"
#include "octree/body.h"
#include "octree/feature_state.h"
#include "octree/registry.h"
#include "patch/hook_control.h"
#include "test_code.h"

namespace {

using namespace bf::patch;
using namespace bf::octree;
using lines = std::vector<std::string>;

const std::string full_message = "longreach: more than 65536 vehicle bodies - new ones keep the 256 tree";

// Keys as vehicle bodies give them: body + 0x3a8, bodies 1 KiB apart, from a base per use.
std::uint64_t key(std::uint64_t base, std::uint64_t n) { return base + n * 0x400 + body_octree_offset; }
const void* tree(std::uint64_t k) { return reinterpret_cast<const void*>(k); }

TEST(OctreeRegistry, SetUpAndTeardownEdgeCases) {
    const std::uint32_t live = registry_live_count();
    const std::uint32_t deleted = registry_deleted_count();

    // No octree object lies below 0x10000, whatever the table holds.
    register_tree(0xFFF8);
    EXPECT_FALSE(is_large_tree(tree(0xFFF8)));
    EXPECT_FALSE(is_large_tree(nullptr));
    unregister_tree(0xFFF8);

    const std::uint64_t k = key(0x7100000000, 1);
    EXPECT_FALSE(is_large_tree(tree(k)));
    register_tree(k);
    register_tree(k);
    EXPECT_TRUE(is_large_tree(tree(k)));
    EXPECT_FALSE(is_large_tree(tree(k + 8)));
    EXPECT_EQ(registry_live_count(), live + 1);

    unregister_tree(key(0x7100000000, 2));  // never registered
    EXPECT_EQ(registry_live_count(), live + 1);
    EXPECT_EQ(registry_deleted_count(), (deleted + 1) % rebuild_after_deletions);  // only the 0xFFF8 one

    unregister_tree(k);
    EXPECT_FALSE(is_large_tree(tree(k)));
    EXPECT_EQ(registry_live_count(), live);
    unregister_tree(k);  // a second teardown finds nothing
    EXPECT_EQ(registry_live_count(), live);
    EXPECT_EQ(registry_deleted_count(), (deleted + 2) % rebuild_after_deletions);
}

TEST(OctreeRegistry, RebuildAtTheDeletionLimitKeepsEveryLiveKey) {
    constexpr std::uint64_t kept_base = 0x7200000000, gone_base = 0x7300000000;
    for (std::uint64_t n = 0; n < 3000; ++n) register_tree(key(kept_base, n));
    // Bring the deleted count to one below the limit; each freed slot is reused by the next key,
    // so the deleted slots lie all over the probe paths of the kept keys.
    std::uint64_t gone = 0;
    while (registry_deleted_count() < rebuild_after_deletions - 1) {
        register_tree(key(gone_base, gone));
        unregister_tree(key(gone_base, gone));
        ++gone;
    }
    register_tree(key(gone_base, gone));
    EXPECT_EQ(registry_deleted_count(), rebuild_after_deletions - 1);
    unregister_tree(key(gone_base, gone));  // the limit: rebuilt in this call
    EXPECT_EQ(registry_deleted_count(), 0u);

    std::uint64_t missing = 0, extra = 0;
    for (std::uint64_t n = 0; n < 3000; ++n) missing += !is_large_tree(tree(key(kept_base, n)));
    for (std::uint64_t n = 0; n <= gone; ++n) extra += is_large_tree(tree(key(gone_base, n)));
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(extra, 0u);
    for (std::uint64_t n = 0; n < 3000; ++n) unregister_tree(key(kept_base, n));
}

TEST(OctreeRegistry, FullTableLogsOnceAndATeardownFreesASlot) {
    bf::test::log_capture log;
    constexpr std::uint64_t base = 0x7400000000;
    const std::uint32_t room = registry_slots - registry_live_count();
    for (std::uint64_t n = 0; n < room; ++n) register_tree(key(base, n));
    ASSERT_EQ(registry_live_count(), registry_slots);
    EXPECT_TRUE(log.lines().empty());

    register_tree(key(base, room));
    register_tree(key(base, room + 1));
    EXPECT_EQ(registry_live_count(), registry_slots);
    EXPECT_FALSE(is_large_tree(tree(key(base, room))));
    EXPECT_EQ(log.lines(), lines{full_message});

    unregister_tree(key(base, 7));
    register_tree(key(base, room));
    EXPECT_TRUE(is_large_tree(tree(key(base, room))));
    EXPECT_FALSE(is_large_tree(tree(key(base, 7))));
    EXPECT_EQ(registry_live_count(), registry_slots);
    register_tree(key(base, room + 1));  // full again: the message stays the one line
    EXPECT_EQ(log.lines(), lines{full_message});

    for (std::uint64_t n = 0; n <= room; ++n) unregister_tree(key(base, n));
}

// The set-up and teardown wrappers over hand-assembled functions with the game's parameters.
class OctreeBodyWrappers : public ::testing::Test {
protected:
    void SetUp() override {
        const hook_result setup = install_detour(reinterpret_cast<void*>(lt_body_setup),
                                                 reinterpret_cast<void*>(body_setup_wrapper), &body_setup_trampoline);
        ASSERT_TRUE(setup.ok()) << setup.text();
        const hook_result teardown = install_detour(reinterpret_cast<void*>(lt_body_teardown),
                                                    reinterpret_cast<void*>(body_teardown_wrapper),
                                                    &body_teardown_trampoline);
        ASSERT_TRUE(teardown.ok()) << teardown.text();
    }
    void TearDown() override {
        remove_all_hooks(0);
        octree_feature.active.store(0);
        octree_feature.profile.store(0);
    }
};

TEST_F(OctreeBodyWrappers, RegisterBodiesSetUpWhileActiveAndPassEverythingOn) {
    alignas(16) static std::uint8_t bodies[3][0x400];
    void* const before = bodies[0];
    void* const after = bodies[1];
    const auto octree = [](void* body) { return static_cast<std::uint8_t*>(body) + body_octree_offset; };
    const std::uint32_t live = registry_live_count();
    octree_feature.profile.store(1);
    const std::uint64_t made = bodies_made.load(), removed = bodies_removed.load();

    lt_setup_result = 0xABCDEF0123456789;
    EXPECT_EQ(lt_body_setup(before, 11, 12, 13), 0xABCDEF0123456789u);
    EXPECT_EQ((std::vector<std::uint64_t>(lt_setup_args, lt_setup_args + 4)),
              (std::vector<std::uint64_t>{reinterpret_cast<std::uint64_t>(before), 11, 12, 13}));
    EXPECT_FALSE(is_large_tree(octree(before)));

    octree_feature.active.store(1);
    const std::uint32_t setups = lt_setup_calls;
    EXPECT_EQ(lt_body_setup(after, 21, 22, 23), 0xABCDEF0123456789u);
    EXPECT_EQ(lt_body_setup(nullptr, 0, 0, 0), 0xABCDEF0123456789u);
    EXPECT_EQ(lt_setup_calls, setups + 2);
    EXPECT_TRUE(is_large_tree(octree(after)));
    EXPECT_EQ(registry_live_count(), live + 1);

    // The teardown is looked up whether active or not, and the body's game code runs first.
    octree_feature.active.store(0);
    const std::uint32_t teardowns = lt_teardown_calls;
    lt_body_teardown(before, 31, 32, 33);
    EXPECT_EQ(registry_live_count(), live + 1);
    lt_body_teardown(after, 41, 42, 43);
    EXPECT_EQ((std::vector<std::uint64_t>(lt_teardown_args, lt_teardown_args + 4)),
              (std::vector<std::uint64_t>{reinterpret_cast<std::uint64_t>(after), 41, 42, 43}));
    EXPECT_EQ(lt_teardown_calls, teardowns + 2);
    EXPECT_FALSE(is_large_tree(octree(after)));
    EXPECT_EQ(registry_live_count(), live);

    // Counted for every call while the profile is on, registered or not.
    EXPECT_EQ(bodies_made.load() - made, 3u);
    EXPECT_EQ(bodies_removed.load() - removed, 2u);
    octree_feature.profile.store(0);
    lt_body_setup(bodies[2], 0, 0, 0);
    lt_body_teardown(bodies[2], 0, 0, 0);
    EXPECT_EQ(bodies_made.load() - made, 3u);
    EXPECT_EQ(bodies_removed.load() - removed, 2u);
}

// Lookups read the table without the lock: while other threads register, unregister and so
// rebuild, a registered key is always found and a key never registered never is.
TEST(OctreeRegistry, LookupsStayRightWhileOthersRegisterUnregisterAndRebuild) {
    constexpr std::uint64_t stable_base = 0x7500000000, absent_base = 0x7600000000, churn_base = 0x7700000000;
    constexpr std::uint64_t stable = 20000, absent = 4000, batch = 500;
    constexpr int writers = 3, readers = 4;
    constexpr std::uint64_t rounds = 120;  // per writer: 60,000 deletions, some slots reused
    for (std::uint64_t n = 0; n < stable; ++n) register_tree(key(stable_base, n));
    const std::uint32_t rebuilds_before = registry_rebuild_count();

    std::atomic<bool> writing{true};
    std::atomic<std::uint64_t> missed{0}, false_hits{0}, own_wrong{0}, lookups{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            std::uint64_t n = static_cast<std::uint64_t>(r) * 7919, count = 0, miss = 0, hit = 0;
            while (writing.load(std::memory_order_relaxed)) {
                for (int i = 0; i < 256; ++i, ++n, ++count) {
                    miss += !is_large_tree(tree(key(stable_base, n % stable)));
                    hit += is_large_tree(tree(key(absent_base, n % absent)));
                }
            }
            missed += miss;
            false_hits += hit;
            lookups += count;
        });
    }
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            const std::uint64_t base = churn_base + static_cast<std::uint64_t>(w) * 0x100000000;
            std::uint64_t wrong = 0;
            for (std::uint64_t round = 0; round < rounds; ++round) {
                for (std::uint64_t n = 0; n < batch; ++n) register_tree(key(base, round * batch + n));
                for (std::uint64_t n = 0; n < batch; ++n) wrong += !is_large_tree(tree(key(base, round * batch + n)));
                for (std::uint64_t n = 0; n < batch; ++n) unregister_tree(key(base, round * batch + n));
                for (std::uint64_t n = 0; n < batch; ++n) wrong += is_large_tree(tree(key(base, round * batch + n)));
            }
            own_wrong += wrong;
        });
    }
    for (int w = 0; w < writers; ++w) threads[readers + w].join();
    writing = false;
    for (int r = 0; r < readers; ++r) threads[r].join();

    EXPECT_EQ(missed.load(), 0u);
    EXPECT_EQ(false_hits.load(), 0u);
    EXPECT_EQ(own_wrong.load(), 0u);
    EXPECT_GT(lookups.load(), 0u);
    // The deletions rebuilt the table many times while the readers ran.
    EXPECT_GE(registry_rebuild_count() - rebuilds_before, 10u);
    for (std::uint64_t n = 0; n < stable; ++n) unregister_tree(key(stable_base, n));
}

}  // namespace
