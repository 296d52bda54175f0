// The stuck detector on a work queue laid out by the test.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "base/compat.h"
#include "mod/face_watch/face_watch.h"

namespace {

using namespace bf::mod;

// A queue of three lists in a ring of four that wraps: first 3, so its last element is slot 1.
struct queue_fixture {
    face_node nodes[3] = {};
    face_node* heads[3] = {&nodes[0], &nodes[1], &nodes[2]};
    face_node* same_head = &nodes[2];  // another list head cell holding the last list's face
    void* slots[4] = {&heads[1], &heads[2], nullptr, &heads[0]};
    work_queue queue = {slots, 4, 3, 3};
    work_queue other_queue = queue;
    int owner = 0, other_owner = 0;
};

struct feed_result {
    bool stuck;
    face_node** cell;
    face_node* head;
};

feed_result feed(stuck_detector& d, const void* owner, const work_queue& queue) {
    feed_result r{false, nullptr, nullptr};
    r.stuck = feed_stuck_detector(d, owner, &queue, r.cell, r.head);
    return r;
}

TEST(StuckDetector, TheSixtyFourthIdenticalLookIsStuckAndStartsOver) {
    queue_fixture f;
    stuck_detector d{};
    for (std::uint32_t i = 1; i < stuck_calls; ++i) ASSERT_FALSE(feed(d, &f.owner, f.queue).stuck) << i;
    const feed_result r = feed(d, &f.owner, f.queue);
    EXPECT_TRUE(r.stuck);
    EXPECT_EQ(r.cell, &f.heads[2]);
    EXPECT_EQ(r.head, &f.nodes[2]);
    EXPECT_EQ(d.same, 0u);
    for (std::uint32_t i = 1; i < stuck_calls; ++i) ASSERT_FALSE(feed(d, &f.owner, f.queue).stuck) << i;
    EXPECT_TRUE(feed(d, &f.owner, f.queue).stuck);
}

// Any one of the six things it compares, changed on the 64th look, makes that look the first of a
// new count. A first index or number moved by the capacity keeps the same last element.
TEST(StuckDetector, AnyChangeStartsTheCountAgainAtOne) {
    struct change {
        const char* name;
        void (*apply)(queue_fixture& f, const void*& owner, const work_queue*& queue);
    };
    const change changes[] = {
        {"owner", [](queue_fixture& f, const void*& owner, const work_queue*&) { owner = &f.other_owner; }},
        {"queue", [](queue_fixture& f, const void*&, const work_queue*& queue) { queue = &f.other_queue; }},
        {"last element", [](queue_fixture& f, const void*&, const work_queue*&) { f.slots[1] = &f.same_head; }},
        {"head face", [](queue_fixture& f, const void*&, const work_queue*&) { f.heads[2] = &f.nodes[0]; }},
        {"number", [](queue_fixture& f, const void*&, const work_queue*&) { f.queue.count += f.queue.capacity; }},
        {"first index", [](queue_fixture& f, const void*&, const work_queue*&) { f.queue.first += f.queue.capacity; }},
    };
    for (const change& c : changes) {
        SCOPED_TRACE(c.name);
        queue_fixture f;
        stuck_detector d{};
        for (std::uint32_t i = 1; i < stuck_calls; ++i) ASSERT_FALSE(feed(d, &f.owner, f.queue).stuck);
        const void* owner = &f.owner;
        const work_queue* queue = &f.queue;
        c.apply(f, owner, queue);
        EXPECT_FALSE(feed(d, owner, *queue).stuck);
        EXPECT_EQ(d.same, 1u);
        for (std::uint32_t i = 2; i < stuck_calls; ++i) ASSERT_FALSE(feed(d, owner, *queue).stuck) << i;
        EXPECT_TRUE(feed(d, owner, *queue).stuck);
    }
}

// A queue with nothing to look at is never stuck and clears the count.
TEST(StuckDetector, AnEmptyQueueOrListIsNotStuck) {
    struct emptiness {
        const char* name;
        void (*apply)(queue_fixture& f);
    };
    const emptiness cases[] = {
        {"no slot array", [](queue_fixture& f) { f.queue.slots = nullptr; }},
        {"capacity 0", [](queue_fixture& f) { f.queue.capacity = 0; }},
        {"no element", [](queue_fixture& f) { f.queue.count = 0; }},
        {"a null last element", [](queue_fixture& f) { f.slots[1] = nullptr; }},
        {"an empty list", [](queue_fixture& f) { f.heads[2] = nullptr; }},
    };
    for (const emptiness& c : cases) {
        SCOPED_TRACE(c.name);
        queue_fixture f;
        stuck_detector d{};
        for (std::uint32_t i = 1; i < stuck_calls; ++i) ASSERT_FALSE(feed(d, &f.owner, f.queue).stuck);
        c.apply(f);
        EXPECT_FALSE(feed(d, &f.owner, f.queue).stuck);
        EXPECT_EQ(d.same, 0u);
    }
}

}  // namespace
