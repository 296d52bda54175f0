// The per-thread variables that allocate nothing (base/compat.h), which the mod's wrappers on the
// game's threads keep their state in.
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "base/compat.h"

namespace {

struct two_words {
    std::uint64_t a, b;
};
BF_THREAD_OWN two_words first_own;
BF_THREAD_OWN two_words second_own;

// Each thread starts from zero and sees only its own copies; two such variables do not overlap.
TEST(ThreadOwn, EachThreadHasItsOwnZeroedCopy) {
    thread_own(first_own) = {1, 2};
    thread_own(second_own) = {3, 4};
    two_words seen_first{9, 9}, seen_second{9, 9};
    std::thread other([&] {
        seen_first = thread_own(first_own);
        thread_own(second_own) = {5, 6};
        seen_second = thread_own(second_own);
    });
    other.join();
    EXPECT_EQ(seen_first.a, 0u);
    EXPECT_EQ(seen_first.b, 0u);
    EXPECT_EQ(seen_second.a, 5u);
    EXPECT_EQ(thread_own(first_own).a, 1u);
    EXPECT_EQ(thread_own(first_own).b, 2u);
    EXPECT_EQ(thread_own(second_own).a, 3u);
    EXPECT_EQ(thread_own(second_own).b, 4u);
}

}  // namespace
