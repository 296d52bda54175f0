// The status record and its copy for the loader, in this process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/loader_interface.h"
#include "runtime/runtime.h"

namespace {

using bf::runtime::status_record;

// Every change of the record happens in this one test, so its first check sees the record as
// it is at load.
TEST(StatusRecord, StartsEmptyThenEverySetCountsAndTextIsCutAt127Bytes) {
    bf::runtime::status_record r = bf::runtime::get_status();
    EXPECT_EQ(r.size, 3032u);
    EXPECT_EQ(r.version, 1u);
    EXPECT_EQ(r.level, -1);
    EXPECT_STREQ(r.text, "");
    EXPECT_EQ(r.entry_count, 0u);
    EXPECT_EQ(r.change_counter, 0u);

    bf::runtime::set_status(0, "running");
    r = bf::runtime::get_status();
    EXPECT_EQ(r.level, 0);
    EXPECT_STREQ(r.text, "running");
    EXPECT_EQ(r.change_counter, 1u);

    const std::string long_text(200, 'a');
    bf::runtime::set_status(2, "stopped by an error: %s", long_text.c_str());
    r = bf::runtime::get_status();
    EXPECT_EQ(r.level, 2);
    EXPECT_EQ(std::strlen(r.text), 127u);
    EXPECT_EQ(std::string(r.text), ("stopped by an error: " + long_text).substr(0, 127));
    EXPECT_EQ(r.change_counter, 2u);

    bf::runtime::set_status(-7, nullptr);
    r = bf::runtime::get_status();
    EXPECT_EQ(r.level, -7);
    EXPECT_STREQ(r.text, "");
    EXPECT_EQ(r.change_counter, 3u);

    // The same text again is still a change.
    bf::runtime::set_status(-7, nullptr);
    EXPECT_EQ(bf::runtime::get_status().change_counter, 4u);

    // A copy shows what the record holds, the counter included.
    status_record copy{};
    ASSERT_EQ(bf::runtime::copy_status(&copy, sizeof copy), 1);
    EXPECT_EQ(copy.level, -7);
    EXPECT_EQ(copy.change_counter, 4u);
}

struct copy_case {
    std::uint32_t size;
    std::int32_t result;
    std::uint32_t copied;
};

class StatusCopy : public ::testing::TestWithParam<copy_case> {};

TEST_P(StatusCopy, CopiesAtMostTheRecordAndSaysHowMuch) {
    const copy_case c = GetParam();
    const bf::runtime::status_record record = bf::runtime::get_status();
    std::vector<unsigned char> buffer(c.size + 64, 0xab);
    ASSERT_EQ(bf::runtime::copy_status(buffer.data(), c.size), c.result);

    bf::runtime::status_record expected = record;
    expected.size = c.copied;
    const auto* expected_bytes = reinterpret_cast<const unsigned char*>(&expected);
    for (std::uint32_t i = 0; i < c.copied; ++i) ASSERT_EQ(buffer[i], expected_bytes[i]) << "byte " << i;
    for (std::size_t i = c.copied; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xab) << "byte " << i;
    if (c.copied) {
        std::uint32_t size_field = 0, entry_count = 0;
        std::memcpy(&size_field, buffer.data(), 4);
        std::memcpy(&entry_count, buffer.data() + 140, 4);
        EXPECT_EQ(size_field, c.copied);
        EXPECT_EQ(entry_count, 0u);
    }
}

// 143 and 144 lie on either side of the smallest accepted size. From there up a copy may end
// anywhere, even inside an entry: 594 bytes stop halfway through the third.
INSTANTIATE_TEST_SUITE_P(Sizes, StatusCopy,
                         ::testing::Values(copy_case{0, 0, 0}, copy_case{143, 0, 0}, copy_case{144, 1, 144},
                                           copy_case{144 + 2 * 180 + 90, 1, 144 + 2 * 180 + 90},  // cuts entry 3
                                           copy_case{3031, 1, 3031},  // the counter's last byte left out
                                           copy_case{3032, 1, 3032}, copy_case{4000, 1, 3032}),
                         [](const auto& info) { return "Size" + std::to_string(info.param.size); });

TEST(StatusCopy, NullBufferGetsNothing) {
    EXPECT_EQ(bf::runtime::copy_status(nullptr, 3032), 0);
    EXPECT_EQ(bf::runtime::copy_status(nullptr, 144), 0);
}

}  // namespace
