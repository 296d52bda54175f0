// Batches of detours: placed with the other threads held once, all or nothing, and taken out
// together, each place written back only where it still holds this engine's jump.
#include <gtest/gtest.h>

#include <string>

#include "compiled_functions.h"
#include "hook_fixture.h"

using namespace bf::patch;
using namespace hook_test;

namespace {

using Batch = HookTest;

// Detours that pass the call on through their own slot and add their mark to the result.
void* slots[6];
template <int K, std::uint64_t Mark>
std::uint64_t marks(std::uint64_t x) {
    return reinterpret_cast<unary>(slots[K])(x) + Mark;
}

std::uint64_t address(const void* p) { return reinterpret_cast<std::uint64_t>(p); }

// A thread parked at the second instruction of lr_three_four or its split copy (mov rax, rcx
// done): it must go to the same instruction in the trampoline, page + 0x103, and back.
parked_thread park_at_second(void* function, std::uint64_t x) {
    parked_state s;
    s.rip = code(function) + 3;
    s.rax = x;
    return park(s);
}

TEST_F(Batch, PlacesTheDetoursTogetherMovesTheThreadsInsideAndTakesThemOutAgain) {
    void* const a = (void*)lr_three_four;
    void* const b = (void*)lr_three_four_split;
    void* const c = (void*)lr_push_sub;
    void* const d = (void*)compiled_collatz;
    const auto original_a = bytes_at(a, 16), original_b = bytes_at(b, 16), original_c = bytes_at(c, 16),
               original_d = bytes_at(d, 16);
    ASSERT_TRUE(succeeds(install_detour(d, (void*)marks<5, 100000>, &slots[5])));  // before the batch

    const detour_request requests[] = {
        {a, (void*)marks<0, 1000>, &slots[0]},
        {b, (void*)marks<1, 1000>, &slots[1]},
        {c, (void*)marks<2, 1000>, &slots[2]},
        {c, (void*)marks<3, 20000>, &slots[3]},  // chained on a place of the same batch
        {d, (void*)marks<4, 3000>, &slots[4]},   // chained on a place hooked before
    };
    parked_thread in_a = park_at_second(a, 10), in_b = park_at_second(b, 20);
    const std::uint64_t moved_before = hook_threads_moved();
    const hook_batch_result placed = install_detour_batch(requests);
    ASSERT_TRUE(succeeds(placed.hook)) << "request " << placed.failed;
    EXPECT_EQ(hook_threads_moved() - moved_before, 2u) << "one hold moves the threads of every place";
    EXPECT_EQ(parked_rip(in_a), address(page_of(a) + 0x103));
    EXPECT_EQ(parked_rip(in_b), address(page_of(b) + 0x103));
    std::uint64_t result = 0;
    ASSERT_TRUE(finish(in_a, result));
    EXPECT_EQ(result, 15u) << "a thread inside the overwritten bytes runs the game's code on";
    ASSERT_TRUE(finish(in_b, result));
    EXPECT_EQ(result, 25u);

    EXPECT_EQ(lr_three_four(3), 1008u);
    EXPECT_EQ(lr_three_four_split(3), 1008u);
    EXPECT_EQ(lr_push_sub(7), 21008u);
    EXPECT_EQ(compiled_collatz(27), 103111u);

    // Out again, with one request that is not in place: it is passed over and answered, the rest go.
    const detour_request removals[] = {
        requests[0], requests[1], requests[2], requests[3], requests[4],
        {a, (void*)marks<3, 20000>, &slots[3]},
    };
    std::uint8_t* const page_a = page_of(a);
    parked_thread in_trampoline = [&] {
        parked_state s;
        s.rip = page_a + 0x103;  // the trampoline's second instruction
        s.rax = 30;
        return park(s);
    }();
    const hook_batch_result removed = remove_detour_batch(removals);
    EXPECT_TRUE(refused(removed.hook, hook_invalid, "this detour is not here"));
    EXPECT_EQ(removed.failed, 5u);
    EXPECT_EQ(parked_rip(in_trampoline), address(code(a) + 3));
    ASSERT_TRUE(finish(in_trampoline, result));
    EXPECT_EQ(result, 35u);

    EXPECT_EQ(bytes_at(a, 16), original_a);
    EXPECT_EQ(bytes_at(b, 16), original_b);
    EXPECT_EQ(bytes_at(c, 16), original_c);
    EXPECT_EQ(compiled_collatz(27), 100111u) << "the detour from before the batch stays, relinked";
    ASSERT_TRUE(succeeds(remove_detour(d, (void*)marks<5, 100000>)));
    EXPECT_EQ(bytes_at(d, 16), original_d);
}

TEST_F(Batch, AFailurePartWayUndoesTheWholeBatchAndNamesTheRequest) {
    // A read-and-execute view of a section, holding lr_push_sub's bytes: it can never be made writable.
    const std::uint8_t push_sub_bytes[] = {0x55, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x8D, 0x41, 0x01, 0x48, 0x83, 0xC4,
                                           0x20, 0x5D, 0xC3};
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_EXECUTE_READWRITE, 0, 65536, nullptr);
    ASSERT_NE(section, nullptr);
    void* writer = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 65536);
    ASSERT_NE(writer, nullptr);
    std::memcpy(writer, push_sub_bytes, sizeof push_sub_bytes);
    UnmapViewOfFile(writer);
    void* unwritable = MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_EXECUTE, 0, 0, 65536);
    ASSERT_NE(unwritable, nullptr);

    void* const first = (void*)lr_three_four;
    void* const before = (void*)lr_sub7;  // hooked before the batch, chained on by it
    void* const last = (void*)compiled_hash;
    ASSERT_TRUE(succeeds(install_detour(before, (void*)marks<5, 100000>, &slots[5])));
    const auto original_first = bytes_at(first, 16), original_last = bytes_at(last, 16);
    const auto hooked_before = bytes_at(before, 16);

    struct failing_case {
        const char* name;
        detour_request request;
        hook_status status;
        const char* text;
    };
    const failing_case cases[] = {
        {"a detour without a slot", {(void*)lr_push_sub, (void*)marks<2, 1000>, nullptr}, hook_invalid,
         "invalid target or invalid callback"},
        {"a jump into the overwritten bytes", {(void*)lr_jmp_inside, (void*)marks<2, 1000>, &slots[2]},
         hook_unreachable, "jump targets the overwritten range"},
        {"the batch's first detour again", {first, (void*)marks<0, 1000>, &slots[2]}, hook_conflict,
         "this detour is already in place at this location"},
        {"a place whose protection cannot change", {unwritable, (void*)marks<2, 1000>, &slots[2]}, hook_failed,
         "memory protection at the target not changeable"},
    };
    for (const failing_case& f : cases) {
        SCOPED_TRACE(f.name);
        const std::size_t pages = committed_hook_pages();
        const detour_request requests[] = {
            {first, (void*)marks<0, 1000>, &slots[0]},
            {before, (void*)marks<1, 20000>, &slots[1]},
            f.request,
            {last, (void*)marks<3, 3000>, &slots[3]},
        };
        const hook_batch_result placed = install_detour_batch(requests);
        EXPECT_TRUE(refused(placed.hook, f.status, f.text));
        EXPECT_EQ(placed.failed, 2u);
        EXPECT_EQ(bytes_at(first, 16), original_first);
        EXPECT_EQ(bytes_at(last, 16), original_last);
        EXPECT_EQ(bytes_at(before, 16), hooked_before);
        EXPECT_EQ(lr_sub7(21), 100042u) << "the chained detour came out again";
        EXPECT_EQ(lr_three_four(3), 8u);
        EXPECT_EQ(bytes_at(unwritable, sizeof push_sub_bytes),
                  std::vector<std::uint8_t>(push_sub_bytes, push_sub_bytes + sizeof push_sub_bytes));
        EXPECT_EQ(committed_hook_pages(), pages) << "the pages made for the batch were given back";
    }

    // Nothing of the failed batches is left behind: the same batch without the failing request goes in.
    const detour_request good[] = {
        {first, (void*)marks<0, 1000>, &slots[0]},
        {before, (void*)marks<1, 20000>, &slots[1]},
        {last, (void*)marks<3, 3000>, &slots[3]},
    };
    ASSERT_TRUE(succeeds(install_detour_batch(good).hook));
    EXPECT_EQ(lr_sub7(21), 120042u);
    EXPECT_EQ(lr_three_four(3), 1008u);
    ASSERT_TRUE(succeeds(remove_detour_batch(good).hook));
    EXPECT_EQ(lr_sub7(21), 100042u);
    EXPECT_EQ(bytes_at(first, 16), original_first);
    EXPECT_EQ(bytes_at(last, 16), original_last);
    UnmapViewOfFile(unwritable);
    CloseHandle(section);
}

}  // namespace
