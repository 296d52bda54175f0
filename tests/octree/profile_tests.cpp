// The timing profile in this process: the summary's lines and field widths from counters the test
// sets, the find sampling (every 256th unconverted find of a thread, by call site, with the
// latest sample's details), its fixed table of call sites, and the busy phases that the octree
// report thread's ticks make of the activity.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "game_memory.h"
#include "octree/body.h"
#include "octree/feature_state.h"
#include "octree/find_sampling.h"
#include "octree/install.h"
#include "octree/operations.h"
#include "octree/profile.h"
#include "octree/registry.h"

namespace {

using namespace bf::octree;
using bf::test::log_capture;
using lines = std::vector<std::string>;

alignas(8) std::uint8_t trees[2][64];
void* const registered = trees[0];
void* const other = trees[1];

class TimingProfile : public ::testing::Test {
protected:
    void SetUp() override {
        profile_summary(0);  // nothing left over from other tests
        restart_find_sample_counters();
        sampled_module_base = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
        octree_feature.profile.store(1);
        register_tree(reinterpret_cast<std::uint64_t>(registered));
    }
    void TearDown() override {
        unregister_tree(reinterpret_cast<std::uint64_t>(registered));
        octree_feature.profile.store(0);
        sampled_module_base = 0;
    }
    // Finds as the find wrapper hands them over, from the call site at rva.
    void finds(int count, std::uint32_t rva, const void* tree = other, const std::int32_t* corner = low,
               std::int32_t size = 256) {
        for (int i = 0; i < count; ++i)
            sample_find_call(tree, corner, size, reinterpret_cast<const void*>(sampled_module_base + rva));
    }
    // The summary's call-site lines.
    static lines site_lines(const lines& log) {
        lines sites;
        for (const std::string& line : log)
            if (line.rfind("longreach profile:     find from ", 0) == 0) sites.push_back(line);
        return sites;
    }
    static constexpr std::int32_t low[3] = {-256, 0, -256};
};

std::string site(std::uint32_t rva, unsigned calls, int size, int corner_x, bool large) {
    char text[160];
    std::snprintf(text, sizeof text, "longreach profile:     find from %x  ~%u calls  size %d  corner.x %d  %s", rva,
                  calls, size, corner_x, large ? "REGISTERED large tree" : "other tree");
    return text;
}

TEST_F(TimingProfile, TheSummaryShowsEachOperationWithCallsAndZeroesWhatItShowed) {
    log_capture log;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const auto second = static_cast<std::uint64_t>(frequency.QuadPart);
    operation_counts[operation_find].calls[game_tree].store(3);
    operation_counts[operation_find].ticks[game_tree].store(second);
    operation_counts[operation_insert].calls[large_tree].store(4);
    operation_counts[operation_insert].ticks[large_tree].store(2 * second);
    operation_counts[operation_bounds].calls[large_tree].store(123456789);
    operation_counts[operation_bounds].ticks[large_tree].store(10 * second);
    operation_counts[operation_bounds].calls[game_tree].store(7);
    bodies_made.store(2);
    bodies_removed.store(1);

    profile_summary(1.5);
    profile_summary(0.5);
    EXPECT_EQ(log.lines(),
              (lines{"longreach profile: busy phase of about 1.5 s; vehicle bodies made 2, removed 1",
                     "longreach profile:   find   large trees         0 calls       0.0 ms (0.00 us each) | game trees "
                     "        3 calls    1000.0 ms (333333.33 us each)",
                     "longreach profile:   insert large trees         4 calls    2000.0 ms (500000.00 us each) | game "
                     "trees         0 calls       0.0 ms (0.00 us each)",
                     "longreach profile:   bounds large trees 123456789 calls   10000.0 ms (0.08 us each) | game trees "
                     "        7 calls       0.0 ms (0.00 us each)",
                     // Nothing happened since: the first line alone.
                     "longreach profile: busy phase of about 0.5 s; vehicle bodies made 0, removed 0"}));
    EXPECT_EQ(activity_sum(), 0u);
}

TEST_F(TimingProfile, EachThreadSamplesEvery256thFindWithTheLatestDetails) {
    log_capture log;
    finds(299, 0x1234);
    const std::int32_t upper[3] = {0, -256, 0};
    finds(1, 0x1234, registered, upper, 128);  // the latest sample's details win, whatever site it is from
    profile_summary(0.5);
    EXPECT_EQ(site_lines(log.lines()), lines{site(0x1234, 256, 256, -256, false)});

    // 212 more make 512 on this thread; another thread's 255 are its own and give no sample.
    std::thread([&] { finds(255, 0x1234); }).join();
    finds(211, 0x1234);
    finds(1, 0x1234, registered, nullptr, 128);
    const lines second = site_lines(log.lines());
    profile_summary(0.5);
    EXPECT_EQ(site_lines(log.lines()), (lines{site(0x1234, 256, 256, -256, false), site(0x1234, 256, 128, no_corner, true)}));
    EXPECT_EQ(second.size(), 1u);
}

TEST_F(TimingProfile, NothingIsSampledWhileTheProfileIsOff) {
    log_capture log;
    octree_feature.profile.store(0);
    finds(300, 0x2222);
    octree_feature.profile.store(1);
    finds(255, 0x2222);  // counted from 0: these alone do not reach a sample
    profile_summary(0.5);
    finds(1, 0x2222);
    profile_summary(0.5);
    EXPECT_EQ(site_lines(log.lines()), lines{site(0x2222, 256, 256, -256, false)});

    sampled_module_base = 0;  // the install stores no base when the profile is off
    finds(256, 0x2222);
    profile_summary(0.5);
    EXPECT_EQ(site_lines(log.lines()).size(), 1u);
}

TEST_F(TimingProfile, CallSitesOnOneStartSlotTakeNeighbouringSlots) {
    const std::uint32_t first = 0x51000, second = first + find_call_site_slots;
    ASSERT_EQ(find_call_site_slot_of(first), find_call_site_slot_of(second));
    finds(256, first);
    finds(256, second);
    const std::uint32_t slot = find_call_site_slot_of(first);
    EXPECT_EQ(find_call_sites[slot].rva.load(), first);
    EXPECT_EQ(find_call_sites[(slot + 1) % find_call_site_slots].rva.load(), second);
    EXPECT_EQ(find_call_sites[slot].count.load(), 1u);
    EXPECT_EQ(find_call_sites[(slot + 1) % find_call_site_slots].count.load(), 1u);
}

TEST_F(TimingProfile, TenCallSitesGiveTheSixWithTheMostSamples) {
    log_capture log;
    for (std::uint32_t k = 1; k <= 10; ++k) finds(256 * static_cast<int>(k), 0x61000 + 0x10 * ((k * 7) % 10));
    profile_summary(0.5);
    lines expected;
    for (std::uint32_t k = 10; k > 4; --k) expected.push_back(site(0x61000 + 0x10 * ((k * 7) % 10), 256 * k, 256, -256, false));
    EXPECT_EQ(site_lines(log.lines()), expected);
}

// Each letter is one tick of the report thread: 'a' with activity since the tick before, '.'
// without. The summaries come at the ticks given, with busy ticks x 0.5 s.
TEST_F(TimingProfile, BusyPhasesEndWithAQuietTickOrAfterTenSeconds) {
    const struct {
        const char* ticks;
        std::vector<std::pair<std::size_t, const char*>> summaries;  // tick index, seconds
    } cases[] = {
        {"....", {}},
        {"aaa.", {{3, "1.5"}}},
        {"a.a..", {{1, "0.5"}, {3, "0.5"}}},
        {"aaaaaaaaaaaaaaaaaaaaaaaaa..", {{19, "10.0"}, {25, "2.5"}}},
        {"aaaaaaaaaaaaaaaaaaaa.", {{19, "10.0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticks);
        log_capture log;
        busy_phase phase;
        phase.previous = activity_sum();
        lines expected;
        for (std::size_t tick = 0; c.ticks[tick] != '\0'; ++tick) {
            if (c.ticks[tick] == 'a') bodies_made.fetch_add(1);
            busy_phase_step(phase);
            for (const auto& [at, seconds] : c.summaries)
                if (at == tick)
                    expected.push_back(std::string("longreach profile: busy phase of about ") + seconds + " s");
            lines got;
            for (const std::string& line : log.lines())
                if (line.rfind("longreach profile: busy", 0) == 0) got.push_back(line.substr(0, line.find(';')));
            ASSERT_EQ(got, expected) << "after tick " << tick;
        }
    }
}

}  // namespace
