// The sampler's bucket table and report without its thread: instruction pointers counted into a
// record of the test's own, then reported to the log.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mod/sampler/sampler.h"
#include "sampler_log.h"

namespace {

using namespace bf::mod;
using lines = std::vector<std::string>;

// The module is the half-open range from 0x140000000 up to, but not including, 0x140400000: offset
// module_size - 1 is the last one counted as the game's, and module_size itself already lies
// outside.
constexpr std::uintptr_t module_base = 0x140000000;
constexpr std::uintptr_t module_size = 0x400000;

// base and end must be set before the first count_sample, which decides by them whether a pointer
// is in the game's code.
std::unique_ptr<sampler_counts> empty_counts() {
    auto counts = std::make_unique<sampler_counts>();
    counts->base = module_base;
    counts->end = module_base + module_size;
    return counts;
}

// The report's line for one bucket, as the sampler prints it.
std::string bucket_line(std::uint32_t rva, std::uint32_t count, double share) {
    // The share goes in as a percentage, not a fraction, and is printed with one decimal: 200.0 /
    // 3 becomes 66.7.
    char text[96];
    std::snprintf(text, sizeof text, "sampler:   %x  %u  (%.1f %%)", rva, count, share);
    return text;
}

// The seconds are passed as text, so each test states the rounded figure it expects in the log.
std::string totals_line(const char* seconds, std::uint64_t all, std::uint64_t game) {
    return std::string("sampler: ") + seconds + " s, " + std::to_string(all) + " samples, " + std::to_string(game) +
           " in the game's code";
}

// A free slot has key 0 and count 0. Both are checked, so a report that cleared only one of them
// would be noticed.
bool table_empty(const sampler_counts& counts) {
    for (const sampler_bucket& bucket : counts.buckets)
        if (bucket.key != 0 || bucket.count != 0) return false;
    return true;
}

TEST(SamplerBuckets, TheModuleBaseIsMarkedKeyZeroAndReportedAsRvaZero) {
    // The mark in the top bit keeps the key of the module's first bucket apart from 0, the key of
    // a free slot.
    EXPECT_EQ(bucket_key(module_base, module_base), 0x80000000u);
    EXPECT_EQ(bucket_key(module_base + 0xf, module_base), 0x80000000u);
    EXPECT_EQ(bucket_rva(bucket_key(module_base, module_base)), 0u);
    // A bucket spans 16 bytes, so the low four bits are lost on the way through the key: 0x7f311f
    // comes back as 0x7f3110.
    EXPECT_EQ(bucket_rva(bucket_key(module_base + 0x7f311f, module_base)), 0x7f3110u);
}

// The offsets are signed so that a case can name a pointer below the module, such as -1.
struct report_case {
    const char* name;
    std::vector<std::int64_t> offsets;  // instruction pointers as offsets from the module's base
    lines report;
};

// Shares are of the samples in the game's code, not of all samples: with four pointers of which
// one is inside, that one's bucket is expected at 100.0 %.
TEST(SamplerBuckets, EachBucketIsReportedOnceWithItsCountAndShareHighestFirst) {
    constexpr auto size = static_cast<std::int64_t>(module_size);
    std::vector<std::int64_t> ramp;  // 25 buckets, the one at 16 * i counted i + 1 times
    lines ramp_report = {totals_line("5", 325, 325)};
    // Bucket 16 * i is inserted i + 1 times, which makes 1 + 2 + ... + 25 = 325 samples.
    for (int i = 0; i < 25; ++i) ramp.insert(ramp.end(), i + 1, 16 * i);
    // Stopping at i = 5 leaves 20 lines, with counts from 25 down to 6. The five coolest buckets
    // get no line, but their 15 samples stay in the totals and in the divisor.
    for (int i = 24; i >= 5; --i) ramp_report.push_back(bucket_line(16 * i, i + 1, (i + 1) * 100.0 / 325));

    const report_case cases[] = {
        {"the module's first byte", {0}, {totals_line("5", 1, 1), bucket_line(0, 1, 100.0)}},
        {"two pointers in one bucket", {0x1230, 0x123f, 0x1230, 0x1240},
         {totals_line("5", 4, 4), bucket_line(0x1230, 3, 75.0), bucket_line(0x1240, 1, 25.0)}},
        // Keys 0x10000 apart start probing at the same slot.
        {"two buckets of one slot", {0x10, 0x100010, 0x100010},
         {totals_line("5", 3, 3), bucket_line(0x100010, 2, 200.0 / 3), bucket_line(0x10, 1, 100.0 / 3)}},
        {"pointers outside the module", {-1, 0x20, size, size + 0x1000},
         {totals_line("5", 4, 1), bucket_line(0x20, 1, 100.0)}},
        {"the last bucket of the module", {size - 1}, {totals_line("5", 1, 1), bucket_line(module_size - 16, 1, 100.0)}},
        {"only the 20 hottest of 25", ramp, ramp_report},
    };
    for (const report_case& c : cases) {
        SCOPED_TRACE(c.name);
        bf::test::sampler_log log;
        auto counts = empty_counts();
        // A negative offset wraps in the unsigned addition, so -1 gives 0x13fffffff, one byte
        // below the module.
        for (std::int64_t offset : c.offsets) count_sample(*counts, module_base + offset);
        report_samples(*counts, 5.0);
        EXPECT_EQ(log.lines(), c.report);
        // Reporting also empties the table and both totals, so that the next period starts from
        // zero.
        EXPECT_TRUE(table_empty(*counts));
        EXPECT_EQ(counts->all_samples, 0u);
        EXPECT_EQ(counts->game_samples, 0u);
    }
}

TEST(SamplerBuckets, AFullTableDropsANewBucketsSampleButCountsIt) {
    auto counts = empty_counts();
    // Neighbouring buckets all have different keys, so this loop puts one sample in every slot.
    for (std::uint32_t i = 0; i < sampler_slot_count; ++i) count_sample(*counts, module_base + 16 * i);
    const std::uint32_t dropped = bucket_key(module_base + 16 * sampler_slot_count, module_base);
    count_sample(*counts, module_base + 16 * sampler_slot_count);
    count_sample(*counts, module_base + 0x50);  // a bucket already in the table still counts
    // The two extra samples are the dropped one and the repeat of 0x50. The totals count both,
    // although only the repeat changed a bucket.
    EXPECT_EQ(counts->all_samples, sampler_slot_count + 2);
    EXPECT_EQ(counts->game_samples, sampler_slot_count + 2);
    for (const sampler_bucket& bucket : counts->buckets) ASSERT_NE(bucket.key, dropped);

    bf::test::sampler_log log;
    report_samples(*counts, 5.0);
    const lines report = log.lines();
    // One totals line comes before the buckets. Only the first bucket line is compared below,
    // because all the others tie at a count of 1.
    ASSERT_EQ(report.size(), 1 + sampler_report_lines);
    EXPECT_EQ(report[0], totals_line("5", sampler_slot_count + 2, sampler_slot_count + 2));
    // Bucket 0x50 leads with 2 samples: one from the fill at i = 5 and one from the repeat.
    EXPECT_EQ(report[1], bucket_line(0x50, 2, 2 * 100.0 / (sampler_slot_count + 2)));
    EXPECT_TRUE(table_empty(*counts));
}

TEST(SamplerBuckets, ProbingWrapsFromTheLastSlotToTheFirst) {
    std::uint32_t offset = 0;  // a bucket whose slot is the last one
    while (bucket_slot(bucket_key(module_base + offset, module_base)) != sampler_slot_count - 1) offset += 16;
    const std::uint32_t next = offset + 16 * sampler_slot_count;  // same slot, so probed one further
    // Past the module's end the pointer would not enter the table, and the test would say nothing
    // about probing.
    ASSERT_LT(next, module_size);
    auto counts = empty_counts();
    // The order matters: this bucket has to hold the last slot before the next one looks for a
    // place. The second sample of next must then find its key again in slot 0.
    count_sample(*counts, module_base + offset);
    count_sample(*counts, module_base + next);
    count_sample(*counts, module_base + next);
    EXPECT_EQ(counts->buckets[sampler_slot_count - 1].key, bucket_key(module_base + offset, module_base));
    EXPECT_EQ(counts->buckets[0].key, bucket_key(module_base + next, module_base));
    EXPECT_EQ(counts->buckets[0].count, 2u);

    bf::test::sampler_log log;
    report_samples(*counts, 5.0);
    EXPECT_EQ(log.lines(), (lines{totals_line("5", 3, 3), bucket_line(next, 2, 200.0 / 3),
                                  bucket_line(offset, 1, 100.0 / 3)}));
}

TEST(SamplerPeriods, APeriodWithoutGameSamplesLogsNothingAndCarriesItsSamplesIntoTheNext) {
    bf::test::sampler_log log;
    auto counts = empty_counts();
    for (int i = 0; i < 3; ++i) count_sample(*counts, module_base - 0x1000);  // outside the game's code
    std::uint64_t period_start = 1000;
    // 5999 - 1000 is 4999 ms, one short of a period, so the start stays where it was.
    end_report_period(*counts, period_start, 5999);
    EXPECT_EQ(period_start, 1000u);
    // At exactly 5000 ms the period ends. The start moves on even though nothing is logged, and
    // the three samples are kept.
    end_report_period(*counts, period_start, 6000);
    EXPECT_EQ(period_start, 6000u);
    EXPECT_EQ(log.lines(), lines{});
    EXPECT_EQ(counts->all_samples, 3u);

    count_sample(*counts, module_base + 0x44);
    count_sample(*counts, module_base + 0x40);
    // Again 4999 ms, now measured from the moved start at 6000.
    end_report_period(*counts, period_start, 10999);
    EXPECT_EQ(log.lines(), lines{});
    // Seconds from the end of the period without game samples; its samples are in the totals.
    end_report_period(*counts, period_start, 11600);
    EXPECT_EQ(period_start, 11600u);
    // 11600 - 6000 is 5600 ms, printed as 6 s. The five samples are the three carried over and the
    // two new ones, which share bucket 0x40.
    EXPECT_EQ(log.lines(), (lines{totals_line("6", 5, 2), bucket_line(0x40, 2, 100.0)}));
    EXPECT_EQ(counts->all_samples, 0u);
    EXPECT_EQ(counts->game_samples, 0u);
}

}  // namespace
