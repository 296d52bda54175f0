// Taking detours and locations out: the chain of stacked detours, the inert page, and the wait for
// callbacks still running.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hook_fixture.h"

using namespace bf::mod;
using namespace hook_test;

namespace {

using StackedDetours = HookTest;
using InertPage = HookTest;
using RemoveAll = HookTest;

// Each detour appends its digit to the older behaviour's result, so the result spells the chain.
void* slot_a = nullptr;
void* slot_b = nullptr;
void* slot_c = nullptr;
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
    EXPECT_EQ(read64(page + 8), address(page + 0xF0));

    // Hooked again: a new page.
    ASSERT_TRUE(succeeds(install_detour(f, (void*)detour_b, &slot_b)));
    EXPECT_NE(page_of(f), page);
    EXPECT_EQ(lr_push_sub(0), 12u);
    EXPECT_EQ(remove_all_hooks(0), 1u);
}

TEST_F(StackedDetours, RemoveDetourOnACallbackLocationFindsNoDetour) {
    ASSERT_TRUE(succeeds(install_entry_callback((void*)lr_sub7, [](std::uint64_t, std::uint64_t) {}, 0)));
    EXPECT_TRUE(refused(remove_detour((void*)lr_sub7, (void*)detour_a), hook_invalid, "no detour at this location"));
    EXPECT_TRUE(refused(remove_detour((void*)lr_three_four, (void*)detour_a), hook_invalid, "no detour at this location"));
}

// An entry callback that holds its thread until the test lets it go.
std::atomic<int> inside{0};
std::atomic<bool> let_go{false};
std::atomic<int> blocking_calls{0};
void blocking_callback(std::uint64_t, std::uint64_t) {
    ++blocking_calls;
    ++inside;
    while (!let_go.load()) Sleep(1);
    --inside;
}

TEST_F(InertPage, ThreadInsideTheCallbackAtTheRestoreReturnsThroughTheTrampolineWithTheGamesResult) {
    void* f = (void*)lr_push_sub;
    const auto original = bytes_at(f, 16);
    let_go = false;
    ASSERT_TRUE(succeeds(install_entry_callback(f, blocking_callback, 0)));
    std::uint64_t result = 0;
    std::thread caller([&] { result = lr_push_sub(41); });
    while (inside.load() == 0) Sleep(1);

    ASSERT_TRUE(succeeds(remove_hook(f)));
    EXPECT_EQ(bytes_at(f, 16), original);
    EXPECT_EQ(callbacks_in_flight(), 1u);
    EXPECT_FALSE(callbacks_idle());
    let_go = true;
    caller.join();
    EXPECT_EQ(result, 42u);
    EXPECT_EQ(callbacks_in_flight(), 0u);
    EXPECT_TRUE(callbacks_idle());
}

TEST_F(InertPage, ThreadAtTheStubsCallAtTheRestoreCallsNothingAndRunsTheGame) {
    void* f = (void*)lr_push_sub;
    let_go = true;
    blocking_calls = 0;
    ASSERT_TRUE(succeeds(install_entry_callback(f, blocking_callback, 0)));
    std::uint8_t* page = page_of(f);

    // The state at the stub's call (offset 0x3B): rcx..r9 pushed, 0x68 bytes below them, rdx,
    // r8, r9 loaded with the page's addresses.
    parked_state s;
    s.rip = page + 0x3B;
    s.rcx = 41;
    s.pushed = {41, 0, 0, 0};  // rcx, rdx, r8, r9 in push order
    s.rsp_offset = -(32 + 0x68);
    s.rdx = address(page + 0x400);
    s.r9 = address(page + 0x3F0);
    parked_thread t = park(s);
    ASSERT_NE(t.handle, nullptr);
    ASSERT_EQ(parked_rip(t), address(page + 0x3B));
    // r8 must point at the saved block; set it from the parked rsp.
    {
        alignas(16) static CONTEXT c;
        c.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
        ASSERT_TRUE(GetThreadContext(t.handle, &c));
        c.R8 = c.Rsp + 0x68;
        ASSERT_TRUE(SetThreadContext(t.handle, &c));
    }

    ASSERT_TRUE(succeeds(remove_hook(f)));
    EXPECT_EQ(parked_rip(t), address(page + 0x3B)) << "a thread inside the stub stays where it is";
    std::uint64_t result = 0;
    ASSERT_TRUE(finish(t, result));
    EXPECT_EQ(result, 42u);
    EXPECT_EQ(blocking_calls.load(), 0) << "the inert page called the callback";
    EXPECT_EQ(callbacks_in_flight(), 0u);
}

std::atomic<int> replacement_calls{0};
bool replace_with_999(std::uint64_t, std::uint64_t, std::uint64_t* result) {
    ++replacement_calls;
    *result = 999;
    return true;
}

TEST_F(InertPage, ThreadAtTheStubsCallAfterAReplacementHandledACallRunsTheGame) {
    void* f = (void*)lr_push_sub;
    replacement_calls = 0;
    ASSERT_TRUE(succeeds(install_replacement(f, replace_with_999, 0)));
    // One handled call leaves the page's replaced flag set.
    ASSERT_EQ(lr_push_sub(41), 999u);
    std::uint8_t* page = page_of(f);

    parked_state s;
    s.rip = page + 0x3B;
    s.rcx = 41;
    s.pushed = {41, 0, 0, 0};
    s.rsp_offset = -(32 + 0x68);
    s.rdx = address(page + 0x400);
    s.r9 = address(page + 0x3F0);
    parked_thread t = park(s);
    ASSERT_NE(t.handle, nullptr);
    {
        alignas(16) static CONTEXT c;
        c.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
        ASSERT_TRUE(GetThreadContext(t.handle, &c));
        c.R8 = c.Rsp + 0x68;
        ASSERT_TRUE(SetThreadContext(t.handle, &c));
    }

    ASSERT_TRUE(succeeds(remove_hook(f)));
    std::uint64_t result = 0;
    ASSERT_TRUE(finish(t, result));
    EXPECT_EQ(result, 42u) << "the restored page handed back the last replacement's result";
    EXPECT_EQ(replacement_calls.load(), 1);
}

TEST_F(RemoveAll, WaitsForACallbackThatReturnsWithinTheWait) {
    let_go = false;
    inside = 0;
    ASSERT_TRUE(succeeds(install_entry_callback((void*)lr_push_sub, blocking_callback, 0)));
    std::uint64_t result = 0;
    std::thread caller([&] { result = lr_push_sub(1); });
    while (inside.load() == 0) Sleep(1);
    std::thread releaser([] {
        Sleep(200);
        let_go = true;
    });

    EXPECT_EQ(remove_all_hooks(10000), 1u);
    EXPECT_TRUE(callbacks_idle()) << "remove_all_hooks returned while the callback was still running";
    releaser.join();
    caller.join();
    EXPECT_EQ(result, 2u);
}

TEST_F(RemoveAll, GivesUpAfterItsWaitWhileACallbackDoesNotReturn) {
    let_go = false;
    void* slot = nullptr;
    ASSERT_TRUE(succeeds(install_entry_callback((void*)lr_push_sub, blocking_callback, 0)));
    ASSERT_TRUE(succeeds(install_detour((void*)lr_sub7, (void*)detour_a, &slot_a)));
    ASSERT_TRUE(succeeds(install_detour((void*)lr_three_four, (void*)detour_b, &slot)));
    std::uint64_t result = 0;
    std::thread caller([&] { result = lr_push_sub(1); });
    while (inside.load() == 0) Sleep(1);

    EXPECT_EQ(remove_all_hooks(150), 3u);
    EXPECT_FALSE(callbacks_idle());
    EXPECT_EQ(remove_hook((void*)lr_sub7).status(), hook_invalid);

    let_go = true;
    caller.join();
    EXPECT_EQ(result, 2u);
    EXPECT_TRUE(callbacks_idle());
    EXPECT_EQ(remove_all_hooks(1000), 0u);
}

}  // namespace
