// Other threads while the target's bytes change: parked at each instruction that matters, and
// calling hooked functions without pause during thousands of installs and removals.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "hook_fixture.h"
#include "patch/hook_engine.h"

using namespace bf::patch;
using namespace hook_test;
using bf::patch::hook_engine::thread_walk;
using bf::patch::hook_engine::use_thread_walk;

namespace {

// Each test runs with both walks over the process's threads: the system's list of this process's
// threads, and the tool-help snapshot that stands in where the system has no such list.
class ThreadWalks : public HookTest, public ::testing::WithParamInterface<bf::patch::hook_engine::thread_walk> {
protected:
    void SetUp() override {
        HookTest::SetUp();
        ASSERT_TRUE(bf::patch::hook_engine::use_thread_walk(GetParam()))
            << "this system has no list of a process's threads";
    }
    void TearDown() override {
        HookTest::TearDown();
        (void)bf::patch::hook_engine::use_thread_walk(bf::patch::hook_engine::thread_walk::thread_list);
    }
};

std::string walk_name(const ::testing::TestParamInfo<bf::patch::hook_engine::thread_walk>& info) {
    return info.param == bf::patch::hook_engine::thread_walk::thread_list ? "ThreadList" : "Snapshot";
}

using ParkedThreads = ThreadWalks;
using Stress = ThreadWalks;

std::uint64_t address(const void* p) { return reinterpret_cast<std::uint64_t>(p); }

// install_detour gets the address of this slot and fills it; plus_thousand calls the function it
// wraps through it. With the detour in place, 100 becomes 100 + 5 + 1000 = 1105.
void* park_slot = nullptr;
std::uint64_t plus_thousand(std::uint64_t x) { return reinterpret_cast<unary>(park_slot)(x) + 1000; }
// Atomic because the callback runs on the parked threads while the test's own thread reads the
// count.
std::atomic<int> parked_callback_calls{0};
void count_parked(std::uint64_t, std::uint64_t) { ++parked_callback_calls; }

// Where a thread is parked relative to the target or its page, and where it must be afterwards.
enum class base { target, page };
// On install, offset 3 lies inside the overwritten bytes, so that thread has to go on at the copy
// of the same instruction, page + 0x103. Offset 0 can stay, as the thread then runs the new jump,
// and offset 7 is past the 3 + 4 displaced bytes.
struct park_case {
    const char* name;
    base at;
    std::size_t offset;
    // 0 until sub rsp, 0x28 has run and -0x28 after it. It has to fit the instruction, or the
    // function would look for its return address in the wrong place.
    std::int64_t rsp_offset;  // the function's stack at that instruction
    bool value_in_rax;        // past the first instruction x sits in rax, before it in rcx
    base moved_to;
    std::size_t moved_offset;
    // True only for the thread waiting at the target's first byte before the install: it meets the
    // jump when it goes on.
    bool through_hook;        // the call still passes the hook (the detour adds 1000)
};

// lr_three_four: mov rax, rcx (3); sub rsp, 0x28 (4); add rax, 5; ... ; returns x + 5.
const park_case install_cases[] = {
    {"at the first instruction", base::target, 0, 0, false, base::target, 0, true},
    {"at the second instruction", base::target, 3, 0, true, base::page, 0x103, false},
    {"just past the overwritten bytes", base::target, 7, -0x28, true, base::target, 7, false},
};
// The page holds the stub at 0 and the trampoline at 0x100: the copied mov, the copied sub at
// 0x103 and the jump back at 0x107. Threads at the first three places go back to the matching
// instruction of the target. The one at 0x107 stays where it is, so the page must remain
// executable after the removal until that thread has left it.
const park_case removal_cases[] = {
    {"at the stub's first instruction", base::page, 0, 0, false, base::target, 0, false},
    {"at the trampoline's first instruction", base::page, 0x100, 0, false, base::target, 0, false},
    {"at the trampoline's second instruction", base::page, 0x103, 0, true, base::target, 3, false},
    {"at the trampoline's jump back", base::page, 0x107, -0x28, true, base::page, 0x107, false},
};

// page may be null as long as no row in use refers to it, which holds for the positions at install
// time.
std::uint8_t* place(base b, std::size_t offset, std::uint8_t* target, std::uint8_t* page) {
    return (b == base::target ? target : page) + offset;
}

// c points into the static tables above. x is the argument the thread was given, kept to work out
// the result it has to return.
struct parked {
    const park_case* c;
    parked_thread thread;
    std::uint64_t x;
};

std::vector<parked> park_all(const park_case* cases, std::size_t n, std::uint8_t* target, std::uint8_t* page) {
    std::vector<parked> all;
    for (std::size_t i = 0; i < n; ++i) {
        const park_case& c = cases[i];
        parked_state s;
        s.rip = place(c.at, c.offset, target, page);
        // A different argument for each thread (100, 101, ...) shows up results that get mixed up.
        // It goes into rcx, the first argument register on x64 Windows, or into rax if the thread
        // is past the mov.
        const std::uint64_t x = 100 + i;
        (c.value_in_rax ? s.rax : s.rcx) = x;
        s.rsp_offset = c.rsp_offset;
        all.push_back({&c, park(s), x});
    }
    return all;
}

void check_moved_and_finish(std::vector<parked>& all, std::uint8_t* target, std::uint8_t* page, bool detour) {
    for (parked& p : all) {
        SCOPED_TRACE(p.c->name);
        ASSERT_NE(p.thread.handle, nullptr);
        EXPECT_EQ(parked_rip(p.thread), address(place(p.c->moved_to, p.c->moved_offset, target, page)));
    }
    // A second loop, so that all instruction pointers have been compared before the first thread
    // runs on.
    for (parked& p : all) {
        SCOPED_TRACE(p.c->name);
        std::uint64_t result = 0;
        ASSERT_TRUE(finish(p.thread, result)) << "the thread did not come back";
        // With the detour, the first install row expects 100 + 5 + 1000 = 1105 and the second 101
        // + 5 = 106, since it was already past the entry. With the entry callback nothing is
        // added.
        EXPECT_EQ(result, p.x + 5 + (p.c->through_hook && detour ? 1000 : 0));
    }
}

TEST_P(ParkedThreads, MovedIntoTheTrampolineOnInstallAndBackOnRemoval) {
    // The engine's counters run on across tests, so only differences are compared.
    const std::uint64_t skipped_before = hook_threads_skipped();
    struct target_case {
        const char* name;
        void* function;
    } targets[] = {{"patch in one aligned word", (void*)lr_three_four},
                   {"patch across two words", (void*)lr_three_four_split}};
    for (const target_case& t : targets) {
        for (bool detour : {true, false}) {
            SCOPED_TRACE(std::string(t.name) + (detour ? ", detour" : ", entry callback"));
            auto* target = static_cast<std::uint8_t*>(t.function);
            const auto original = bytes_at(target, 16);
            // Starts from zero for each of the four combinations of target and kind of hook.
            parked_callback_calls = 0;

            // The page is not known before the install; install-time cases only use the target.
            auto before = park_all(install_cases, std::size(install_cases), target, nullptr);
            const std::uint64_t moved_before = hook_threads_moved();
            ASSERT_TRUE(succeeds(detour ? install_detour(target, (void*)plus_thousand, &park_slot)
                                        : install_entry_callback(target, count_parked, 0)));
            std::uint8_t* page = page_of(target);
            ASSERT_NE(page, nullptr);
            // Of the three threads only the one at offset 3 has to move; the other two keep their
            // addresses.
            EXPECT_EQ(hook_threads_moved() - moved_before, 1u);
            check_moved_and_finish(before, target, page, detour);
            // The thread from the first byte is the one that runs through the new hook, hence a
            // single callback. With a detour count_parked is not installed at all.
            EXPECT_EQ(parked_callback_calls.load(), detour ? 0 : 1);

            // The install-time threads have finished by now, and these are parked inside a page
            // that is in use.
            auto during = park_all(removal_cases, std::size(removal_cases), target, page);
            ASSERT_TRUE(succeeds(remove_hook(target)));
            EXPECT_EQ(bytes_at(target, 16), original);
            check_moved_and_finish(during, target, page, detour);
            // Still the same count: the thread that stood at the stub's first instruction now
            // starts at the plain target and must not reach the callback.
            EXPECT_EQ(parked_callback_calls.load(), detour ? 0 : 1);
        }
    }
    // Covers all four combinations: a thread left out of the walk's handling would keep its old
    // instruction pointer.
    EXPECT_EQ(hook_threads_skipped() - skipped_before, 0u);
}

INSTANTIATE_TEST_SUITE_P(Walks, ParkedThreads,
                         ::testing::Values(bf::patch::hook_engine::thread_walk::thread_list,
                                           bf::patch::hook_engine::thread_walk::snapshot),
                         walk_name);

// Detours and callbacks that keep the game's result.
void* stress_slot_a = nullptr;
// Both detours sit on the same target at once, so each needs a slot of its own for the function
// that comes next.
void* stress_slot_b = nullptr;
// Relaxed counting is enough, because the totals are read after the workers have been joined.
std::atomic<std::uint64_t> detour_calls{0};
// Passes on the result unchanged, so a worker can expect i + 5 whichever hooks are in place at
// that moment.
std::uint64_t stress_a(std::uint64_t x) {
    detour_calls.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<unary>(stress_slot_a)(x);
}
std::uint64_t stress_b(std::uint64_t x) {
    detour_calls.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<unary>(stress_slot_b)(x);
}
std::atomic<std::uint64_t> callback_calls{0};
void stress_entry(std::uint64_t, std::uint64_t) { callback_calls.fetch_add(1, std::memory_order_relaxed); }
// False leaves the result to the game's function, so the out pointer stays unwritten and
// lr_three_four_split(i) still gives i + 5.
bool stress_decline(std::uint64_t, std::uint64_t, std::uint64_t*) {
    callback_calls.fetch_add(1, std::memory_order_relaxed);
    return false;
}

TEST_P(Stress, ThreadsCallingHookedFunctionsWhileHooksComeAndGo) {
    const auto original_a = bytes_at((void*)lr_three_four, 16);
    const auto original_b = bytes_at((void*)lr_three_four_split, 16);
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> wrong{0}, calls{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            // Worker w starts at w and steps by 4, so worker 1 passes 1, 5, 9 and no two workers
            // share an argument.
            for (std::uint64_t i = w; !stop.load(std::memory_order_relaxed); i += 4) {
                if (lr_three_four(i) != i + 5) wrong.fetch_add(1);
                if (lr_three_four_split(i) != i + 5) wrong.fetch_add(1);
                calls.fetch_add(2, std::memory_order_relaxed);
            }
        });
    }

    constexpr int rounds = 300;  // 2400 installs and removals
    int failed = 0;
    hook_result last_failure;
    // Counts a failure and carries on, so the rounds run to their end; the last failure supplies
    // the text for the check below.
    auto count = [&](hook_result r) {
        if (r.ok()) return;
        ++failed;
        last_failure = r;
    };
    void* a = (void*)lr_three_four;
    void* b = (void*)lr_three_four_split;
    const std::uint64_t moved_before = hook_threads_moved();
    const std::uint64_t skipped_before = hook_threads_skipped();
    for (int r = 0; r < rounds; ++r) {
        // Each round stacks two hooks on each target and takes them off again, so every round
        // starts from unhooked functions.
        count(install_detour(a, (void*)stress_a, &stress_slot_a));
        count(install_detour(a, (void*)stress_b, &stress_slot_b));
        count(install_entry_callback(b, stress_entry, 1));
        count(install_replacement(b, stress_decline, 2));
        // stress_a goes first while stress_b stays, so this removal has to keep the remaining
        // detour working and cannot simply put the original bytes back.
        count(remove_detour(a, (void*)stress_a));
        count(remove_entry_callback(b, stress_entry, 1));
        count(remove_detour(a, (void*)stress_b));
        // Names no callback: whatever is left on b goes, here the replacement.
        count(remove_hook(b));
    }
    const std::uint64_t moved = hook_threads_moved() - moved_before;
    // Set after the last removal, so the workers keep calling through all the changes.
    stop = true;
    for (auto& t : workers) t.join();

    EXPECT_EQ(failed, 0) << last_failure.text();
    EXPECT_EQ(hook_threads_skipped() - skipped_before, 0u) << "a worker could not be held";
    EXPECT_EQ(wrong.load(), 0u);
    // Can be demanded only after the joins, when no worker is inside a hooked function any more.
    EXPECT_EQ(callbacks_in_flight(), 0u);
    EXPECT_EQ(bytes_at((void*)lr_three_four, 16), original_a);
    EXPECT_EQ(bytes_at((void*)lr_three_four_split, 16), original_b);
    // Without these two checks the test would also pass if no worker had ever met a hook.
    EXPECT_GT(detour_calls.load(), 0u);
    EXPECT_GT(callback_calls.load(), 0u);
    std::printf("%llu calls, %llu through detours, %llu callbacks, %llu instruction pointers moved, %llu threads "
                "skipped\n",
                static_cast<unsigned long long>(calls.load()), static_cast<unsigned long long>(detour_calls.load()),
                static_cast<unsigned long long>(callback_calls.load()), static_cast<unsigned long long>(moved),
                static_cast<unsigned long long>(hook_threads_skipped() - skipped_before));
}

INSTANTIATE_TEST_SUITE_P(Walks, Stress,
                         ::testing::Values(bf::patch::hook_engine::thread_walk::thread_list,
                                           bf::patch::hook_engine::thread_walk::snapshot),
                         walk_name);

}  // namespace
