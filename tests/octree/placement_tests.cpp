// The part placement wrapper over a hand-assembled placement with the game's parameters, and the
// octree report thread's totals.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "game_memory.h"
#include "octree/placement.h"
#include "octree/registry.h"
#include "octree/report.h"
#include "patch/hook_control.h"
#include "patch/hooks.h"
#include "runtime/mod_worker.h"
#include "runtime/runtime.h"
#include "test_code.h"

namespace {

using namespace bf::patch;
using namespace bf::runtime;
using namespace bf::octree;
using lines = std::vector<std::string>;

// Static storage keeps the addresses fixed, which matters because the registry knows a tree by its
// address. Only the first body is registered, so the second counts as one with the game's own
// tree.
alignas(16) std::uint8_t bodies[2][0x400];
void* const large_body = bodies[0];
void* const old_body = bodies[1];

// The 8-byte header puts x at offset 8; the assertion below ties that to the offset the wrapper
// reads.
struct part_record {
    std::uint64_t header;
    std::int32_t x, y, z;
};
static_assert(offsetof(part_record, x) == part_cell_offset);

std::string cell_line(const part_record& part, const char* reason) {
    char text[200];
    std::snprintf(text, sizeof text, "longreach: a part at cell %d %d %d was NOT placed - %s", part.x, part.y, part.z,
                  reason);
    return text;
}

// The registry's key is the octree's address inside the body, not the body's own address.
std::uint64_t octree_of(void* body) { return reinterpret_cast<std::uint64_t>(body) + body_octree_offset; }

// Detours lt_placement to the wrapper, so a test that calls lt_placement enters the wrapper first
// and reaches the assembled function only through the trampoline.
class OctreePlacement : public ::testing::Test {
protected:
    void SetUp() override {
        const hook_result placed = install_detour(reinterpret_cast<void*>(lt_placement),
                                                  reinterpret_cast<void*>(placement_wrapper), &placement_trampoline);
        ASSERT_TRUE(placed.ok()) << placed.text();
        register_tree(octree_of(large_body));
        // Both counters outlive a single test. A leftover logged_parts would use up some of the 20
        // cell lines that the tests below count on.
        refused_parts.store(0);
        logged_parts.store(0);
    }
    void TearDown() override {
        remove_all_hooks(0);
        unregister_tree(octree_of(large_body));
    }
    bf::test::log_capture log;
};

// game_answer is what the assembled placement returns, result what the caller must get back;
// game_asked tells whether the wrapper may call the placement at all.
struct placement_case {
    const char* name;
    void* body;
    part_record part;
    std::uint64_t game_answer;
    bool game_asked;
    std::uint64_t result;
    const char* reason;  // null: nothing recorded
};

TEST_F(OctreePlacement, RefusesForOldBodiesAndRecordsWhatTheGameDidNotPlace) {
    const placement_case cases[] = {
        {"beyond 255 on an old body", old_body, {0, 300, 0, 0}, 1, false, 0, refused_game_tree},
        {"below -255 on an old body", old_body, {0, 0, -256, 0}, 1, false, 0, refused_game_tree},
        {"within 255 on an old body", old_body, {0, 255, -255, 0}, 1, true, 1, nullptr},
        {"within 255 on an old body, not placed", old_body, {0, 255, -255, 0}, 0, true, 0, refused_game_tree},
        {"beyond 255 on a new body", large_body, {0, 300, 0, 0}, 0x7700000001, true, 0x7700000001, nullptr},
        // Only the low byte tells: 0x100 is not placed, and comes back as it came.
        {"beyond the limit on a new body", large_body, {0, 600, 0, 0}, 0x100, true, 0x100, refused_large_tree},
    };
    for (const placement_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log and the counters run on through the cases, so each case checks only its own
        // increase. Four cases record a part, well under the 20-line allowance, so each of them
        // must log its cell.
        const std::size_t logged = log.lines().size();
        const std::uint32_t refused = refused_parts.load(), asked = lt_placement_calls;
        lt_placement_result = c.game_answer;
        EXPECT_EQ(lt_placement(c.body, &c.part), c.result);
        EXPECT_EQ(lt_placement_calls - asked, c.game_asked ? 1u : 0u);
        EXPECT_EQ(refused_parts.load() - refused, c.reason ? 1u : 0u);
        const lines now = log.lines();
        EXPECT_EQ(lines(now.begin() + static_cast<std::ptrdiff_t>(logged), now.end()),
                  c.reason ? lines{cell_line(c.part, c.reason)} : lines{});
    }
}

// Cell 900 on an old body would be refused and logged if both pointers were given. With either one
// null the call is passed on, and even the answer 0 is not recorded.
TEST_F(OctreePlacement, NullBodyOrPartGoesToTheGameUnrecorded) {
    const part_record distant{0, 900, 0, 0};
    lt_placement_result = 0;
    const std::uint32_t asked = lt_placement_calls;
    EXPECT_EQ(lt_placement(nullptr, &distant), 0u);
    EXPECT_EQ(lt_placement(old_body, nullptr), 0u);
    EXPECT_EQ(lt_placement_calls - asked, 2u);
    EXPECT_EQ(refused_parts.load(), 0u);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(OctreePlacement, TwentyCellLinesThenOneTotalPerHalfSecond) {
    std::vector<part_record> parts;
    // x runs from 256 to 280, so every part is beyond 255 and is refused on the old body without
    // asking the game.
    for (int i = 0; i < 25; ++i) parts.push_back({0, 256 + i, -i, i});
    // Refused before the thread starts, so that all 25 fall into its first half second.
    for (const part_record& part : parts) EXPECT_EQ(lt_placement(old_body, &part), 0u);
    mod_worker report;
    ASSERT_TRUE(report.start(octree_report_thread));
    HANDLE thread = nullptr;
    // stop leaves report.thread null, so the test needs its own handle to look at the thread
    // afterwards: SYNCHRONIZE for the wait, the query right for the exit code.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), report.thread, GetCurrentProcess(), &thread, SYNCHRONIZE |
                                THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0));

    lines expected;
    for (int i = 0; i < 20; ++i) expected.push_back(cell_line(parts[i], refused_game_tree));
    expected.push_back("longreach: 25 part(s) of a vehicle were NOT placed (see the cells above)");
    // Polls for up to two seconds, about four report periods, and leaves as soon as enough lines
    // are there. The exact comparison that follows then shows any wrong line.
    for (int wait = 0; wait < 100 && log.lines().size() < expected.size(); ++wait) Sleep(20);
    EXPECT_EQ(log.lines(), expected);

    // After a total, the next refused part gets its cell line again.
    const part_record next{0, -400, 1, 2};
    lt_placement(old_body, &next);
    expected.push_back(cell_line(next, refused_game_tree));
    // The total says 1, not 26: each total covers only the parts refused since the one before.
    expected.push_back("longreach: 1 part(s) of a vehicle were NOT placed (see the cells above)");
    for (int wait = 0; wait < 100 && log.lines().size() < expected.size(); ++wait) Sleep(20);
    EXPECT_EQ(log.lines(), expected);

    report.stop(report_stop_wait_ms);
    // The zero timeout requires that the thread has already ended when stop returns.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    // Starts at 1 so that a failed GetExitCodeThread cannot pass for exit code 0.
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(thread);
    EXPECT_EQ(report.thread, nullptr);
    EXPECT_EQ(report.stop_event.load(), nullptr);

    // A wait that fails (a worker without an event) ends the thread too.
    mod_worker without_event;
    HANDLE orphan = start_mod_thread(octree_report_thread, &without_event);
    // The thread was given the address of a local worker, so it has to end before this test
    // returns.
    EXPECT_EQ(WaitForSingleObject(orphan, 2000), WAIT_OBJECT_0);
    CloseHandle(orphan);
}

}  // namespace
