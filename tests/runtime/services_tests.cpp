// The service table's lookup, in this process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/loader_interface.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

// Only the addresses and the sizes matter: they tell which registration a lookup found.
unsigned char small_api[4], big_api[64], other_api[8];

// One lookup and its expected answer; the text in what also becomes the test's name.
struct lookup_case {
    const char* what;
    const char* name;
    std::uint32_t min_size;
    void* pointer;
    std::uint32_t size;  // what the size pointer receives; 12345 = left untouched
};

class ServiceLookup : public ::testing::TestWithParam<lookup_case> {
protected:
    void SetUp() override {
        // The table outlives a single test, so entries left by an earlier one have to go first.
        bf::runtime::clear_services();
        // Two services of one name: the first is too small for some callers, who get the second.
        ASSERT_TRUE(bf::runtime::register_service("editor.api", sizeof small_api, small_api));
        // Placed between the two editor.api entries, so a search for the second has to pass a name
        // that does not match.
        ASSERT_TRUE(bf::runtime::register_service("other", sizeof other_api, other_api));
        ASSERT_TRUE(bf::runtime::register_service("editor.api", sizeof big_api, big_api));
    }
};

// Registration order decides among equal names: a minimum of 4 still gets the 4-byte entry, 5
// passes over it to the 64-byte one, and 65 finds nothing.
TEST_P(ServiceLookup, FirstExactNameThatIsBigEnough) {
    const lookup_case& c = GetParam();
    // A failed lookup must leave this value as it is, which the cases without a result expect.
    std::uint32_t size = 12345;
    EXPECT_EQ(bf::runtime::find_service(c.name, c.min_size, &size), c.pointer) << c.what;
    EXPECT_EQ(size, c.size) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceLookup,
    ::testing::Values(lookup_case{"first of the name", "editor.api", 0, small_api, 4},
                      lookup_case{"exactly the size", "editor.api", 4, small_api, 4},
                      lookup_case{"too small is skipped", "editor.api", 5, big_api, 64},
                      lookup_case{"largest asked", "editor.api", 64, big_api, 64},
                      lookup_case{"none big enough", "editor.api", 65, nullptr, 12345},
                      lookup_case{"case-sensitive", "Editor.api", 0, nullptr, 12345},
                      lookup_case{"no prefix match", "editor.ap", 0, nullptr, 12345},
                      lookup_case{"no longer name", "editor.api2", 0, nullptr, 12345},
                      lookup_case{"empty name", "", 0, nullptr, 12345},
                      lookup_case{"null name", nullptr, 0, nullptr, 12345}),
    [](const auto& info) { return bf::test::case_name(info.param.what); });

TEST(ServiceTable, SizePointerMayBeNullAndClearingEmptiesTheTable) {
    bf::runtime::clear_services();
    ASSERT_TRUE(bf::runtime::register_service("other", sizeof other_api, other_api));
    EXPECT_EQ(bf::runtime::find_service("other", 0, nullptr), other_api);
    bf::runtime::clear_services();
    EXPECT_EQ(bf::runtime::find_service("other", 0, nullptr), nullptr);
}

TEST(ServiceTable, HoldsThirtyTwoNamesOfAtMost47Bytes) {
    bf::runtime::clear_services();
    const std::string longest(47, 'n');
    // These three refusals must not use up a slot, since 32 registrations still have to succeed
    // after them.
    EXPECT_FALSE(bf::runtime::register_service(std::string(48, 'n').c_str(), 1, small_api));
    EXPECT_FALSE(bf::runtime::register_service("", 1, small_api));
    EXPECT_FALSE(bf::runtime::register_service(nullptr, 1, small_api));
    ASSERT_TRUE(bf::runtime::register_service(longest.c_str(), 1, small_api));
    // Starts at 1 because the longest name already holds the first slot: s1 to s31 fill the other
    // 31.
    for (int i = 1; i < 32; ++i) {
        // This buffer is overwritten on each pass and gone after the loop, yet s31 must still be
        // found below, so the table cannot rely on the caller's string.
        char name[8];
        std::snprintf(name, sizeof name, "s%d", i);
        ASSERT_TRUE(bf::runtime::register_service(name, 1, big_api));
    }
    // The 33rd registration is refused even though its name and size are valid.
    EXPECT_FALSE(bf::runtime::register_service("one too many", 1, big_api));
    // The first entry alone has small_api, so this also shows that filling the table did not
    // overwrite it.
    EXPECT_EQ(bf::runtime::find_service(longest.c_str(), 1, nullptr), small_api);
    EXPECT_EQ(bf::runtime::find_service("s31", 1, nullptr), big_api);
    EXPECT_EQ(bf::runtime::find_service("one too many", 0, nullptr), nullptr);
}

}  // namespace
