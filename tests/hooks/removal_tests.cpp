// Taking detours and locations out: the chain of stacked detours, the inert page, and the wait for
// callbacks still running.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "hook_fixture.h"
#include "patch/hook_engine.h"

using namespace bf::patch;
using namespace hook_test;

namespace {

using StackedDetours = HookTest;
using InertPage = HookTest;
using RemoveAll = HookTest;

// Each detour appends its digit to the older behaviour's result, so the result spells the chain.
void* slot_a = nullptr;
void* slot_b = nullptr;
void* slot_c = nullptr;
// Reads its slot at every call, so a relink by a removal takes effect from the next call on. Each
// detour needs a slot of its own, because each one reaches a different older behaviour.
std::uint64_t detour_a(std::uint64_t x) { return reinterpret_cast<unary>(slot_a)(x) * 10 + 1; }
std::uint64_t detour_b(std::uint64_t x) { return reinterpret_cast<unary>(slot_b)(x) * 10 + 2; }
std::uint64_t detour_c(std::uint64_t x) { return reinterpret_cast<unary>(slot_c)(x) * 10 + 3; }

std::uint64_t address(const void* p) { return reinterpret_cast<std::uint64_t>(p); }

TEST_F(StackedDetours, NewestTakesTheCallAndRemovalsRelinkTheChain) {
    void* f = (void*)lr_push_sub;  // the game's code returns x + 1
    const auto original = bytes_at(f, 16);
    ASSERT_TRUE(succeeds(install_detour(f, (void*)detour_a, &slot_a)));
    std::uint8_t* page = page_of(f);
    ASSERT_TRUE(succeeds(install_detour(f, (void*)detour_b, &slot_b)));
    ASSERT_TRUE(succeeds(install_detour(f, (void*)detour_c, &slot_c)));
    EXPECT_EQ(page_of(f), page) << "later detours share the location's page";
    EXPECT_EQ(slot_a, page + 0x100);
    EXPECT_EQ(slot_b, (void*)detour_a);
    EXPECT_EQ(slot_c, (void*)detour_b);
    EXPECT_EQ(read64(page + 8), address((void*)detour_c));
    EXPECT_EQ(lr_push_sub(0), 1123u);

    EXPECT_TRUE(refused(remove_detour(f, (void*)lr_sub7), hook_invalid, "this detour is not here"));
    EXPECT_TRUE(refused(remove_detour(nullptr, (void*)detour_a), hook_invalid, "invalid target or invalid detour"));
    EXPECT_TRUE(refused(remove_detour(f, nullptr), hook_invalid, "invalid target or invalid detour"));

    // The middle one: C now reaches A.
    ASSERT_TRUE(succeeds(remove_detour(f, (void*)detour_b)));
    EXPECT_EQ(read64(page + 8), address((void*)detour_c));
    EXPECT_EQ(slot_c, (void*)detour_a);
    EXPECT_EQ(slot_a, page + 0x100);
    EXPECT_EQ(lr_push_sub(0), 113u);

    // The newest: A takes the calls again, its slot unchanged.
    ASSERT_TRUE(succeeds(remove_detour(f, (void*)detour_c)));
    EXPECT_EQ(read64(page + 8), address((void*)detour_a));
    EXPECT_EQ(slot_a, page + 0x100);
    EXPECT_EQ(lr_push_sub(0), 11u);

    // The only one: the game's bytes come back, the record goes, the page stays.
    ASSERT_TRUE(succeeds(remove_detour(f, (void*)detour_a)));
    EXPECT_EQ(bytes_at(f, 16), original);
    EXPECT_EQ(lr_push_sub(0), 1u);
    EXPECT_TRUE(refused(remove_detour(f, (void*)detour_a), hook_invalid, "no detour at this location"));
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_TRUE(VirtualQuery(page, &info, sizeof info));
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
    EXPECT_EQ(read64(page + 8), address(page + 0x100)) << "the chain head of an inert page runs the game's code";

    // Hooked again: its own page again.
    ASSERT_TRUE(succeeds(install_detour(f, (void*)detour_b, &slot_b)));
    EXPECT_EQ(page_of(f), page);
    EXPECT_EQ(slot_b, page + 0x100);
    EXPECT_EQ(lr_push_sub(0), 12u);
    EXPECT_EQ(remove_all_hooks(0), 1u);
}

// A location that has callbacks but no detour and a function that is not hooked get the same
// refusal.
TEST_F(StackedDetours, RemoveDetourOnACallbackLocationFindsNoDetour) {
    ASSERT_TRUE(succeeds(install_entry_callback((void*)lr_sub7, [](std::uint64_t, std::uint64_t) {}, 0)));
    EXPECT_TRUE(refused(remove_detour((void*)lr_sub7, (void*)detour_a), hook_invalid, "no detour at this location"));
    EXPECT_TRUE(refused(remove_detour((void*)lr_three_four, (void*)detour_a), hook_invalid, "no detour at this location"));
}

// An entry callback that holds its thread until the test lets it go.
std::atomic<int> inside{0};
std::atomic<bool> let_go{false};
std::atomic<int> blocking_calls{0};
// The first counter records that the callback ran at all and does not go down; the second tells
// the test that a thread is inside now. With let_go already true the callback returns at once,
// which suits tests that just count calls.
void blocking_callback(std::uint64_t, std::uint64_t) {
    ++blocking_calls;
    ++inside;
    while (!let_go.load()) Sleep(1);
    --inside;
}

TEST_F(InertPage, ThreadInsideTheCallbackAtTheRestoreReturnsThroughTheTrampolineWithTheGamesResult) {
    void* f = (void*)lr_push_sub;
    const auto original = bytes_at(f, 16);
    // Reset before the install, since other tests leave it true and the callback would then not
    // hold its thread.
    let_go = false;
    ASSERT_TRUE(succeeds(install_entry_callback(f, blocking_callback, 0)));
    std::uint64_t result = 0;
    std::thread caller([&] { result = lr_push_sub(41); });
    while (inside.load() == 0) Sleep(1);

    // Returns while the callback is still blocked: let_go is set further down, so a removal that
    // waited for the callback would not come back.
    ASSERT_TRUE(succeeds(remove_hook(f)));
    EXPECT_EQ(bytes_at(f, 16), original);
    EXPECT_EQ(callbacks_in_flight(), 1u);
    EXPECT_FALSE(callbacks_idle());
    let_go = true;
    caller.join();
    // The stub was still waiting for its dispatcher when the bytes were restored. It then goes on
    // through the trampoline, and the game returns 41 + 1.
    EXPECT_EQ(result, 42u);
    EXPECT_EQ(callbacks_in_flight(), 0u);
    EXPECT_TRUE(callbacks_idle());
}

TEST_F(InertPage, EveryThreadInsideACallbackCountsInFlightAlsoPastTheCountersOfTheirOwn) {
    // Each thread counts on a counter of its own, of which there are 256 in the process; the
    // threads after those share one. More threads than that, all inside the callback at once.
    void* f = (void*)lr_push_sub;
    let_go = false;
    inside = 0;
    ASSERT_TRUE(succeeds(install_entry_callback(f, blocking_callback, 0)));
    constexpr int callers = 300;
    std::vector<std::thread> threads;
    std::atomic<std::uint64_t> results{0};
    for (int i = 0; i < callers; ++i) threads.emplace_back([&] { results += lr_push_sub(1); });
    while (inside.load() < callers) Sleep(1);
    EXPECT_EQ(callbacks_in_flight(), static_cast<std::uint32_t>(callers));
    ASSERT_TRUE(succeeds(remove_hook(f)));
    EXPECT_EQ(callbacks_in_flight(), static_cast<std::uint32_t>(callers));
    let_go = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(results.load(), 2u * callers);
    EXPECT_EQ(callbacks_in_flight(), 0u);
    EXPECT_TRUE(callbacks_idle());
}

std::atomic<int> replacement_calls{0};
bool replace_with_999(std::uint64_t, std::uint64_t, std::uint64_t* result) {
    ++replacement_calls;
    *result = 999;
    return true;
}

// The thread stops just before the stub's call and goes on after the removal. The call then lands
// on the return byte with al still zero, so the stub takes the path to the trampoline.
TEST_F(InertPage, ThreadAtTheStubsCallAtTheRestoreCallsNothingAndRunsTheGame) {
    struct stub_case {
        const char* name;
        // A function rather than a finished result, so that each hook goes in during its own round
        // and not while the table is built.
        std::function<hook_result()> install;
        bool handled_call_first;  // a replacement handled one call before the thread parks
    } cases[] = {
        {"entry callback", [] { return install_entry_callback((void*)lr_push_sub, blocking_callback, 0); }, false},
        {"replacement that handled a call",
         [] { return install_replacement((void*)lr_push_sub, replace_with_999, 0); }, true},
    };
    for (const stub_case& c : cases) {
        SCOPED_TRACE(c.name);
        // If the callback were called by mistake it would return and be counted, instead of
        // blocking the test.
        let_go = true;
        blocking_calls = 0;
        replacement_calls = 0;
        ASSERT_TRUE(succeeds(c.install()));
        if (c.handled_call_first) {
            ASSERT_EQ(lr_push_sub(41), 999u);
        }
        std::uint8_t* page = page_of((void*)lr_push_sub);
        parked_thread t = park_in_stub(page, 41, false);
        ASSERT_NE(t.handle, nullptr);
        // The case means something only if the thread really stands at the call, so another
        // position ends the test here.
        ASSERT_EQ(parked_rip(t), address(page + hook_engine::callback_stub_call));

        ASSERT_TRUE(succeeds(remove_hook((void*)lr_push_sub)));
        EXPECT_EQ(parked_rip(t), address(page + hook_engine::callback_stub_call))
            << "a thread inside the stub stays where it is";
        std::uint64_t result = 0;
        ASSERT_TRUE(finish(t, result));
        EXPECT_EQ(result, 42u) << "the inert page did not run the game's code";
        EXPECT_EQ(blocking_calls.load(), 0) << "the inert page called the callback";
        // The one call in the second case came before the thread was parked; going on after the
        // removal adds none.
        EXPECT_EQ(replacement_calls.load(), c.handled_call_first ? 1 : 0);
        EXPECT_EQ(callbacks_in_flight(), 0u);
    }
}

TEST_F(RemoveAll, WaitsForACallbackThatReturnsWithinTheWait) {
    let_go = false;
    inside = 0;
    ASSERT_TRUE(succeeds(install_entry_callback((void*)lr_push_sub, blocking_callback, 0)));
    std::uint64_t result = 0;
    std::thread caller([&] { result = lr_push_sub(1); });
    while (inside.load() == 0) Sleep(1);
    // Lets the callback go after 200 ms, well inside the 10-second wait, so the removal has to
    // wait but does not run out of time.
    std::thread releaser([] {
        Sleep(200);
        let_go = true;
    });

    EXPECT_EQ(remove_all_hooks(10000), 1u);
    // Checked before the joins, because once the caller has been joined the callback is over in
    // any case and the check would prove nothing.
    EXPECT_TRUE(callbacks_idle()) << "remove_all_hooks returned while the callback was still running";
    releaser.join();
    caller.join();
    EXPECT_EQ(result, 2u);
}

// Asks the system about the address instead of reading it, since a read from a page already given
// back would fault.
bool committed(const void* page) {
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(page, &info, sizeof info) != 0 && info.State == MEM_COMMIT;
}

TEST_F(RemoveAll, GivesUpAfterItsWaitWhileACallbackDoesNotReturnAndKeepsThePages) {
    let_go = false;
    void* slot = nullptr;
    void* targets[] = {(void*)lr_push_sub, (void*)lr_sub7, (void*)lr_three_four};
    ASSERT_TRUE(succeeds(install_entry_callback(targets[0], blocking_callback, 0)));
    ASSERT_TRUE(succeeds(install_detour(targets[1], (void*)detour_a, &slot_a)));
    ASSERT_TRUE(succeeds(install_detour(targets[2], (void*)detour_b, &slot)));
    std::uint8_t* pages[3];
    // Noted while the hooks are in, because the page can no longer be found from the target once
    // its bytes are restored.
    for (int i = 0; i < 3; ++i) pages[i] = page_of(targets[i]);
    std::uint64_t result = 0;
    std::thread caller([&] { result = lr_push_sub(1); });
    while (inside.load() == 0) Sleep(1);

    // The counter may already hold pages from earlier tests, so the checks compare differences.
    const std::uint64_t kept_before = hook_pages_kept();
    // The return value counts locations taken out, which are three even though the wait of 150 ms
    // runs out.
    EXPECT_EQ(remove_all_hooks(150), 3u);
    EXPECT_FALSE(callbacks_idle());
    EXPECT_EQ(remove_hook((void*)lr_sub7).status(), hook_invalid);
    EXPECT_EQ(hook_pages_kept() - kept_before, 3u) << "a callback in flight keeps every page";
    for (std::uint8_t* page : pages) EXPECT_TRUE(committed(page));

    let_go = true;
    caller.join();
    EXPECT_EQ(result, 2u);
    EXPECT_TRUE(callbacks_idle());
    // No location is left to remove, hence 0, but the call still gives back the pages kept
    // earlier, now that no callback is running.
    EXPECT_EQ(remove_all_hooks(1000), 0u);
    for (std::uint8_t* page : pages) EXPECT_FALSE(committed(page)) << "the pages were not given back";
    // The counter is a running total: giving the pages back does not lower it.
    EXPECT_EQ(hook_pages_kept() - kept_before, 3u);
}

TEST_F(RemoveAll, KeepsThePagesThatAThreadMayStillRunIn) {
    // The two places differ in reach: a thread in a trampoline holds that one page, while a thread
    // on its way into the dispatcher holds the unrelated detour's page too.
    struct keep_case {
        const char* name;
        bool in_dispatcher;  // else in the jump back of a trampoline
        bool keeps_all;
    } cases[] = {
        {"a thread in a trampoline keeps its page", false, false},
        {"a thread on its way into the dispatcher keeps every page", true, true},
    };
    for (const keep_case& c : cases) {
        SCOPED_TRACE(c.name);
        let_go = true;
        blocking_calls = 0;
        void* slot = nullptr;
        // lr_three_four: mov rax, rcx (3); sub rsp, 0x28 (4); add rax, 5; ... returns x + 5.
        void* used = c.in_dispatcher ? (void*)lr_push_sub : (void*)lr_three_four;
        ASSERT_TRUE(succeeds(c.in_dispatcher ? install_entry_callback(used, blocking_callback, 0)
                                             : install_detour(used, (void*)detour_b, &slot_b)));
        // A second location that no thread is using, which shows whether the keeping spreads
        // beyond the used page.
        ASSERT_TRUE(succeeds(install_detour((void*)lr_sub7, (void*)detour_a, &slot)));
        std::uint8_t* used_page = page_of(used);
        std::uint8_t* other_page = page_of((void*)lr_sub7);
        parked_thread t;
        if (c.in_dispatcher) {
            t = park_in_stub(used_page, 41, true);
        } else {
            // Builds the state of a thread that has run the copied instructions: 3 + 4 bytes put
            // the jump back at 0x100 + 7, rax already holds the argument 41, and rsp is 0x28
            // lower. Any other combination would make the rest of the function return wrongly.
            parked_state s;
            s.rip = used_page + 0x107;
            s.rax = 41;
            s.rsp_offset = -0x28;
            t = park(s);
        }
        ASSERT_NE(t.handle, nullptr);

        const std::uint64_t kept_before = hook_pages_kept();
        EXPECT_EQ(remove_all_hooks(0), 2u);
        EXPECT_EQ(hook_pages_kept() - kept_before, c.keeps_all ? 2u : 1u);
        EXPECT_TRUE(committed(used_page));
        EXPECT_EQ(committed(other_page), c.keeps_all);

        std::uint64_t result = 0;
        ASSERT_TRUE(finish(t, result));
        // The callback case ends in x + 1 = 42 and the trampoline case in x + 5 = 46.
        EXPECT_EQ(result, c.in_dispatcher ? 42u : 46u) << "the thread did not finish the game's code";
        EXPECT_EQ(blocking_calls.load(), 0);
        // With the thread finished nothing holds the pages, so a second call without any hooks
        // left releases both.
        EXPECT_EQ(remove_all_hooks(0), 0u);
        EXPECT_FALSE(committed(used_page));
        EXPECT_FALSE(committed(other_page));
    }
}

}  // namespace
