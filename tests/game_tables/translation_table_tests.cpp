// The client-to-server table of the game build, checked over all of its records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "game/translation.h"

namespace {

using bf::game::translate_rva;
using bf::game::translation_record;
using bf::game::translation_record_count;
using bf::game::translation_table;

std::uint64_t end_of(const bf::game::translation_record& r) { return std::uint64_t{r.client_start} + r.length; }

TEST(TranslationTable, ShapeOfTheWholeTable) {
    ASSERT_EQ(bf::game::translation_record_count, 23770u);
    std::size_t one_byte = 0, gaps = 0, server_back = 0;
    std::uint64_t covered = 0;
    std::uint32_t shortest = UINT32_MAX, longest = 0;
    for (std::size_t i = 0; i < bf::game::translation_record_count; ++i) {
        const bf::game::translation_record& r = translation_table[i];
        covered += r.length;
        one_byte += r.length == 1;
        shortest = std::min(shortest, r.length);
        longest = std::max(longest, r.length);
        if (i > 0) {
            const bf::game::translation_record& p = translation_table[i - 1];
            ASSERT_GE(r.client_start, end_of(p)) << "record " << i << " overlaps the one before";
            gaps += r.client_start > end_of(p);
            server_back += r.server_start < p.server_start;
        }
    }
    EXPECT_EQ(one_byte, 9474u);
    EXPECT_EQ(shortest, 1u);
    EXPECT_EQ(longest, 532930u);
    EXPECT_GT(gaps, 0u);
    EXPECT_GT(server_back, 0u) << "server_start should not be monotonic";
    EXPECT_GE(covered, 6'500'000u);
    EXPECT_LE(covered, 6'700'000u);
    EXPECT_EQ(end_of(bf::game::translation_table[bf::game::translation_record_count - 1]), 0xd1f7f1u);
}

TEST(TranslationTable, ServerStretchesDoNotOverlap) {
    std::vector<bf::game::translation_record> by_server(bf::game::translation_table,
                                                        translation_table + bf::game::translation_record_count);
    std::sort(by_server.begin(), by_server.end(),
              [](const auto& a, const auto& b) { return a.server_start < b.server_start; });
    for (std::size_t i = 1; i < by_server.size(); ++i) {
        const auto& p = by_server[i - 1];
        ASSERT_GE(by_server[i].server_start, std::uint64_t{p.server_start} + p.length)
            << "server stretch at " << std::hex << by_server[i].server_start;
    }
}

TEST(TranslationTable, TellingRows) {
    struct row {
        std::size_t index;
        bf::game::translation_record record;
    };
    const row rows[] = {
        {0, {0, 0, 61}},
        {1, {4128, 570944, 80}},
        {2, {7328, 4096, 532930}},
        {3, {540400, 537168, 33715}},
        {bf::game::translation_record_count - 1, {13760368, 11400128, 129}},
    };
    for (const row& r : rows) {
        const bf::game::translation_record& got = translation_table[r.index];
        EXPECT_EQ(got.client_start, r.record.client_start) << "row " << r.index;
        EXPECT_EQ(got.server_start, r.record.server_start) << "row " << r.index;
        EXPECT_EQ(got.length, r.record.length) << "row " << r.index;
    }
}

TEST(TranslationTable, Lookups) {
    struct lookup {
        std::uint32_t client;
        std::optional<std::uint32_t> server;
    };
    const lookup cases[] = {
        {0x7f1400, 0x65e870},
        {0x8e15a0, 0x6f82e0},
        {0x488260, 0x397a10},
        {0xb792a0, std::nullopt},
        {0, 0},
        {60, 60},             // the first record maps its RVAs onto themselves
        {61, std::nullopt},   // one past it, before the next record
        {0xd1f770, 11400128},
        {0xd1f7f0, 11400128 + 128},
        {0xd1f7f1, std::nullopt},  // above the last record
        {0xffffffff, std::nullopt},
    };
    for (const lookup& c : cases) {
        EXPECT_EQ(bf::game::translate_rva(c.client), c.server) << std::hex << c.client;
    }
}

// Every record's first and last byte translate; the byte after it only when the next record
// starts there. A wrong comparison in the search shows here on some record.
TEST(TranslationTable, BoundariesOfEveryRecord) {
    for (std::size_t i = 0; i < bf::game::translation_record_count; ++i) {
        const bf::game::translation_record& r = translation_table[i];
        const std::uint32_t last = r.client_start + r.length - 1;
        ASSERT_EQ(bf::game::translate_rva(r.client_start), r.server_start) << "record " << i;
        ASSERT_EQ(bf::game::translate_rva(last), r.server_start + r.length - 1) << "record " << i;
        const std::uint32_t past = last + 1;
        std::optional<std::uint32_t> expected;
        if (i + 1 < translation_record_count && bf::game::translation_table[i + 1].client_start == past) {
            expected = translation_table[i + 1].server_start;
        }
        ASSERT_EQ(bf::game::translate_rva(past), expected) << "one past record " << i;
        if (r.client_start > 0 && (i == 0 || end_of(bf::game::translation_table[i - 1]) < r.client_start)) {
            ASSERT_EQ(bf::game::translate_rva(r.client_start - 1), std::nullopt) << "before record " << i;
        }
    }
}

}  // namespace
