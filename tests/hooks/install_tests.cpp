// Installing hooks on real code: the prologues that matter, relocation into the trampoline, and
// every refusal with its status and text.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <utility>

#include "compiled_functions.h"
#include "hook_fixture.h"

using namespace bf::patch;
using namespace hook_test;

namespace {

using Prologues = HookTest;
using Refusals = HookTest;
using Limits = HookTest;
using Reach = HookTest;
using Protection = HookTest;

// Installs detours, entry callbacks and replacements on small functions and on pages the tests
// allocate, then checks patched bytes, return values and refusals. The prologue tests walk a table
// of functions: call it plain, detour it, remove the detour, add an entry callback, remove that,
// comparing at each step. The other tests build a state in which an install or a removal has to
// fail, and often go on to show that the same request succeeds once the obstacle is gone. Hook
// functions and tests share globals such as forward_slot and entry_calls, so a test must set these
// before it relies on them.
extern "C" void lr_forty();

using fn4 = std::uint64_t (*)(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t);

void* forward_slot = nullptr;
// The added 1000 shows that the detour ran, and the rest of the result shows that the original
// code ran too. forward_slot is read at call time, so it must hold the trampoline of the location
// being called.
std::uint64_t forward_plus_1000(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
    return reinterpret_cast<fn4>(forward_slot)(a, b, c, d) + 1000;
}

int entry_calls = 0;
std::uint64_t entry_first = 0, entry_user = 0;
void count_entry(std::uint64_t first, std::uint64_t user) {
    ++entry_calls;
    entry_first = first;
    entry_user = user;
}

struct prologue_case {
    const char* name;
    void* function;
    std::uint64_t args[4];
    std::uint64_t expected;        // what the function returns, hooked or not (any: not fixed)
    // Whole instructions are taken until the five-byte jump fits: 1 + 4 gives 5, 3 + 3 gives 6, 3
    // + 4 gives 7, and a single 11-byte instruction gives 11.
    std::size_t overwritten;       // 0: not fixed (compiled code)
    // Runs before each call, hooked or not, so that a value left in memory by an earlier row or
    // call cannot decide the result.
    void (*setup)();
    std::uint64_t* watched = nullptr;  // memory the function writes
    std::uint64_t watched_value = 0;
};

void byte_5a() { lr_data_byte = 0x5A; }
void byte_11() { lr_data_byte = 0x11; }
void store_cleared() { lr_data_store = 0; }
void quad_set() { lr_data_quad = 0x0102030405060708ull; }

// Marks a row without a fixed result; such a row is compared only with its own unhooked call.
constexpr std::uint64_t any = ~0ull;

// The four-argument row can be worked out by hand: 1, then 1 * 31 + 2 = 33, then 33 * 31 + 3 =
// 1026, then 1026 * 31 + 4 = 31810. A lost or swapped argument would change it.
const prologue_case prologues[] = {
    {"push 1 + sub 4", (void*)lr_push_sub, {7}, 8, 5, nullptr},
    {"one 7-byte instruction", (void*)lr_sub7, {21}, 42, 7, nullptr},
    {"3 + 3 with a pad byte", (void*)lr_three_three, {4, 5}, 12, 6, nullptr},
    {"3 + 4 in one aligned word", (void*)lr_three_four, {3}, 8, 7, nullptr},
    {"3 + 4 across two words", (void*)lr_three_four_split, {3}, 8, 7, nullptr},
    {"short jcc beyond, taken", (void*)lr_jcc_beyond, {0}, 99, 5, nullptr},
    {"short jcc beyond, not taken", (void*)lr_jcc_beyond, {7}, 12, 5, nullptr},
    {"rip-relative load", (void*)lr_rip_load, {1}, 0x0102030405060709ull, 7, quad_set},
    {"call rel32 first", (void*)lr_call_first, {2}, 42, 5, nullptr},
    {"cmp byte [rip], imm8 equal", (void*)lr_cmp_rip_imm, {0}, 1, 7, byte_5a},
    {"cmp byte [rip], imm8 differs", (void*)lr_cmp_rip_imm, {0}, 0, 7, byte_11},
    {"mov qword [rip], imm32", (void*)lr_mov_rip_imm, {1}, 0x1234568, 11, store_cleared, &lr_data_store, 0x1234567},
    {"compiled hash loop", (void*)compiled_hash, {10}, any, 0, nullptr},
    {"compiled collatz", (void*)compiled_collatz, {27}, 111, 0, nullptr},
    {"compiled four arguments", (void*)compiled_sum4, {1, 2, 3, 4}, 31810, 0, nullptr},
};

// Four arguments are passed whatever the function takes. In the Windows x64 convention they travel
// in registers and the caller cleans up the stack, so a function of one argument ignores the
// others.
std::uint64_t call(const prologue_case& c) {
    if (c.setup) c.setup();
    return reinterpret_cast<fn4>(c.function)(c.args[0], c.args[1], c.args[2], c.args[3]);
}

// A failed ASSERT in here leaves only this helper; the calling test goes on with its own checks.
void expect_patch(const prologue_case& c, const std::vector<std::uint8_t>& before) {
    const auto* target = static_cast<const std::uint8_t*>(c.function);
    ASSERT_EQ(target[0], 0xE9);
    std::uint8_t* page = page_of(target);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(page) % 4096, 0u);
    if (!c.overwritten) return;
    // The jump fills bytes 0 to 4 and the rest of the last overwritten instruction becomes nops:
    // none for 5 bytes, one for 6, and six (bytes 5 to 10) for 11.
    for (std::size_t i = 5; i < c.overwritten; ++i) EXPECT_EQ(target[i], 0x90) << "pad byte " << i;
    EXPECT_EQ(target[c.overwritten], before[c.overwritten]) << "first byte after the overwritten ones";
}

TEST_F(Prologues, DetourAndEntryCallbackRunTheGameCodeThroughTheTrampoline) {
    lr_data_quad = 0x0102030405060708ull;
    for (const prologue_case& c : prologues) {
        SCOPED_TRACE(c.name);
        const std::uint64_t unhooked = call(c);
        if (c.expected != any) {
            EXPECT_EQ(unhooked, c.expected);
        }
        const auto before = bytes_at(c.function, 40);

        ASSERT_TRUE(succeeds(bf::patch::install_detour(c.function, (void*)forward_plus_1000, &forward_slot)));
        EXPECT_EQ(forward_slot, page_of(c.function) + 0x100);
        expect_patch(c, before);
        EXPECT_EQ(call(c), unhooked + 1000);
        if (c.watched) {
            EXPECT_EQ(*c.watched, c.watched_value);
        }
        ASSERT_TRUE(succeeds(bf::patch::remove_detour(c.function, (void*)forward_plus_1000)));
        EXPECT_EQ(bytes_at(c.function, 40), before);

        entry_calls = 0;
        ASSERT_TRUE(succeeds(bf::patch::install_entry_callback(c.function, count_entry, 0xABC)));
        expect_patch(c, before);
        EXPECT_EQ(call(c), unhooked);
        if (c.watched) {
            EXPECT_EQ(*c.watched, c.watched_value);
        }
        EXPECT_EQ(entry_calls, 1);
        EXPECT_EQ(entry_first, c.args[0]);
        EXPECT_EQ(entry_user, 0xABCu);
        ASSERT_TRUE(succeeds(bf::patch::remove_entry_callback(c.function, count_entry, 0xABC)));
        EXPECT_EQ(bytes_at(c.function, 40), before);
        EXPECT_EQ(call(c), unhooked);
        EXPECT_EQ(entry_calls, 1);
    }
}

TEST_F(Prologues, ShortBranchBecomesNearBranchAndRelativeOperandsPointAtTheSamePlaces) {
    void* slot = nullptr;
    ASSERT_TRUE(succeeds(bf::patch::install_detour((void*)lr_jcc_beyond, (void*)forward_plus_1000, &slot)));
    const std::uint8_t* t = page_of((void*)lr_jcc_beyond) + 0x100;
    // test rcx, rcx; jz rel32 to the original destination (target + 10); jmp back to target + 5.
    EXPECT_EQ(bytes_at(t, 5), (std::vector<std::uint8_t>{0x48, 0x85, 0xC9, 0x0F, 0x84}));
    std::int32_t rel;
    std::memcpy(&rel, t + 5, 4);
    EXPECT_EQ(t + 9 + rel, code(lr_jcc_beyond) + 10);
    EXPECT_EQ(t[9], 0xE9);
    std::memcpy(&rel, t + 10, 4);
    EXPECT_EQ(t + 14 + rel, code(lr_jcc_beyond) + 5);
    ASSERT_TRUE(succeeds(bf::patch::remove_hook((void*)lr_jcc_beyond)));

    // cmp byte [rip+d], imm8: the displacement moves, the immediate after it stays.
    ASSERT_TRUE(succeeds(bf::patch::install_detour((void*)lr_cmp_rip_imm, (void*)forward_plus_1000, &slot)));
    t = page_of((void*)lr_cmp_rip_imm) + 0x100;
    EXPECT_EQ(bytes_at(t, 2), (std::vector<std::uint8_t>{0x80, 0x3D}));
    std::memcpy(&rel, t + 2, 4);
    EXPECT_EQ(t + 7 + rel, &lr_data_byte);
    EXPECT_EQ(t[6], 0x5A);
    ASSERT_TRUE(succeeds(bf::patch::remove_hook((void*)lr_cmp_rip_imm)));

    // call rel32 reaches the same callee.
    ASSERT_TRUE(succeeds(bf::patch::install_detour((void*)lr_call_first, (void*)forward_plus_1000, &slot)));
    t = page_of((void*)lr_call_first) + 0x100;
    EXPECT_EQ(t[0], 0xE8);
    std::memcpy(&rel, t + 1, 4);
    EXPECT_EQ(t + 5 + rel, code(lr_forty));
    ASSERT_TRUE(succeeds(bf::patch::remove_hook((void*)lr_call_first)));
}

// Executable memory outside the main module, holding a copy of some code.
std::uint8_t* foreign_code(const std::vector<std::uint8_t>& bytes, void* at = nullptr) {
    auto* p = static_cast<std::uint8_t*>(VirtualAlloc(at, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    if (!p) return nullptr;
    // The rest of the page is filled with int3, so running past the copied code traps at once
    // instead of executing whatever follows.
    std::memset(p, 0xCC, 4096);
    std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

const std::vector<std::uint8_t> push_sub_bytes = {0x55, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x8D, 0x41,
                                                  0x01, 0x48, 0x83, 0xC4, 0x20, 0x5D, 0xC3};

// No test here calls a function while this is installed on it; only its address and user value
// matter, as the identity that a second install is compared with.
bool replace_true(std::uint64_t, std::uint64_t, std::uint64_t* result) {
    *result = 1;
    return true;
}

struct refusal {
    const char* name;
    std::function<bf::patch::hook_result()> attempt;
    bf::patch::hook_status status;
    const char* text;
    void* target;  // its bytes must be unchanged afterwards (null: nothing to check)
};

TEST_F(Refusals, EveryRefusalHasItsStatusAndTextAndChangesNothing) {
    void* slot = nullptr;
    std::uint8_t* outside = foreign_code(push_sub_bytes);
    auto* data = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    std::memcpy(data, push_sub_bytes.data(), push_sub_bytes.size());
    void* reserved = VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS);
    std::uint8_t* vex = foreign_code({0xC5, 0xF8, 0x77, 0x48, 0x83, 0xEC, 0x28, 0xC3});  // vzeroupper first
    std::uint8_t* accumulator = foreign_code({0x3C, 0x01, 0x48, 0x83, 0xEC, 0x28, 0xC3});  // cmp al, 1
    ASSERT_TRUE(outside && data && reserved && vex && accumulator);

    // Locations that already hold one kind.
    ASSERT_TRUE(succeeds(bf::patch::install_detour((void*)lr_push_sub, (void*)forward_plus_1000, &slot)));
    ASSERT_TRUE(succeeds(bf::patch::install_entry_callback((void*)lr_sub7, count_entry, 1)));
    ASSERT_TRUE(succeeds(bf::patch::install_replacement((void*)lr_three_three, replace_true, 1)));

    const refusal cases[] = {
        {"null target", [&] { return bf::patch::install_detour(nullptr, (void*)forward_plus_1000, &slot); },
         bf::patch::hook_invalid, "invalid target or invalid callback", nullptr},
        {"detour without a slot",
         [&] { return bf::patch::install_detour((void*)lr_sub7, (void*)forward_plus_1000, nullptr); },
         bf::patch::hook_invalid, "invalid target or invalid callback", nullptr},
        {"no callback", [&] { return bf::patch::install_entry_callback((void*)lr_sub7, nullptr, 0); },
         bf::patch::hook_invalid, "invalid target or invalid callback", nullptr},
        {"no replacement", [&] { return bf::patch::install_replacement((void*)lr_sub7, nullptr, 0); },
         bf::patch::hook_invalid, "invalid target or invalid callback", nullptr},
        {"callback outside the main module", [&] { return bf::patch::install_entry_callback(outside, count_entry, 0); },
         bf::patch::hook_invalid, "target does not lie in the main module", outside},
        {"replacement outside the main module",
         [&] { return bf::patch::install_replacement(outside, replace_true, 0); }, bf::patch::hook_invalid,
         "target does not lie in the main module", outside},
        {"not executable", [&] { return bf::patch::install_detour(data, (void*)forward_plus_1000, &slot); },
         bf::patch::hook_invalid, "target does not lie in executable memory", data},
        {"reserved memory", [&] { return bf::patch::install_detour(reserved, (void*)forward_plus_1000, &slot); },
         bf::patch::hook_invalid, "target is not committed memory", nullptr},
        {"VEX-encoded first instruction",
         [&] { return bf::patch::install_detour(vex, (void*)forward_plus_1000, &slot); }, bf::patch::hook_undecodable,
         "instructions not safely decodable", vex},
        {"accumulator-immediate form",
         [&] { return bf::patch::install_detour(accumulator, (void*)forward_plus_1000, &slot); },
         bf::patch::hook_undecodable, "instructions not safely decodable", accumulator},
        {"short jcc into the overwritten bytes",
         [&] { return bf::patch::install_entry_callback((void*)lr_jcc_inside, count_entry, 0); },
         bf::patch::hook_unreachable, "short jump targets the overwritten range", (void*)lr_jcc_inside},
        {"jmp rel32 into the overwritten bytes",
         [&] { return bf::patch::install_detour((void*)lr_jmp_inside, (void*)forward_plus_1000, &slot); },
         bf::patch::hook_unreachable, "jump targets the overwritten range", (void*)lr_jmp_inside},
        {"same detour twice",
         [&] { return bf::patch::install_detour((void*)lr_push_sub, (void*)forward_plus_1000, &slot); },
         bf::patch::hook_conflict, "this detour is already in place at this location", nullptr},
        {"callback on a detour location",
         [&] { return bf::patch::install_entry_callback((void*)lr_push_sub, count_entry, 0); },
         bf::patch::hook_conflict, "a detour is already in place at this location", nullptr},
        {"replacement on a detour location",
         [&] { return bf::patch::install_replacement((void*)lr_push_sub, replace_true, 0); }, bf::patch::hook_conflict,
         "a detour is already in place at this location", nullptr},
        {"detour on a callback location",
         [&] { return bf::patch::install_detour((void*)lr_sub7, (void*)forward_plus_1000, &slot); },
         bf::patch::hook_conflict, "an entry callback is already in place at this location", nullptr},
        {"same callback and user value twice",
         [&] { return bf::patch::install_entry_callback((void*)lr_sub7, count_entry, 1); }, bf::patch::hook_conflict,
         "this callback is already in place at this location", nullptr},
        {"same replacement and user value twice",
         [&] { return bf::patch::install_replacement((void*)lr_three_three, replace_true, 1); },
         bf::patch::hook_conflict, "this replacement is already in place at this location", nullptr},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> before;
        if (c.target) before = bytes_at(c.target, 16);
        EXPECT_TRUE(refused(c.attempt(), c.status, c.text));
        if (c.target) {
            EXPECT_EQ(bytes_at(c.target, 16), before);
            EXPECT_TRUE(refused(bf::patch::remove_hook(c.target), bf::patch::hook_invalid, "no hook at this location"));
        }
    }

    // What is allowed: a detour outside the main module, and the same callback with another user value.
    void* outside_slot = nullptr;
    ASSERT_TRUE(succeeds(bf::patch::install_detour(outside, (void*)forward_plus_1000, &outside_slot)));
    forward_slot = outside_slot;
    EXPECT_EQ(reinterpret_cast<std::uint64_t (*)(std::uint64_t)>(outside)(4), 1005u);
    EXPECT_TRUE(succeeds(bf::patch::install_entry_callback((void*)lr_sub7, count_entry, 2)));

    EXPECT_EQ(bf::patch::remove_all_hooks(0), 4u);
    VirtualFree(data, 0, MEM_RELEASE);
    VirtualFree(reserved, 0, MEM_RELEASE);
}

// 32 distinct replacements, each adding one and calling the one below it.
void* stacked_slots[33];
template <int N>
std::uint64_t add_one(std::uint64_t x) {
    // Each N gives a function with its own address and its own slot. One shared function would not
    // do, since the same detour is refused twice at a location.
    return reinterpret_cast<std::uint64_t (*)(std::uint64_t)>(stacked_slots[N])(x) + 1;
}
template <int... N>
constexpr std::array<void*, sizeof...(N)> adders(std::integer_sequence<int, N...>) {
    return {reinterpret_cast<void*>(&add_one<N>)...};
}

// Indexed by the user value; the 33rd element is for the callback that is refused at first.
std::uint64_t callback_hits[33];
void note_hit(std::uint64_t, std::uint64_t user) { ++callback_hits[user]; }

TEST_F(Limits, ThirtyTwoDetoursAndThirtyTwoCallbacksPerLocation) {
    const auto add = adders(std::make_integer_sequence<int, 33>{});
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(succeeds(bf::patch::install_detour((void*)lr_push_sub, add[i], &stacked_slots[i]))) << i;
    EXPECT_TRUE(refused(bf::patch::install_detour((void*)lr_push_sub, add[32], &stacked_slots[32]),
                        bf::patch::hook_exhausted, "too many detours at this location"));
    EXPECT_EQ(lr_push_sub(0), 33u);  // the game's 1, plus one per detour

    for (std::uint64_t i = 0; i < 32; ++i)
        ASSERT_TRUE(succeeds(bf::patch::install_entry_callback((void*)lr_sub7, note_hit, i))) << i;
    EXPECT_TRUE(refused(bf::patch::install_entry_callback((void*)lr_sub7, note_hit, 32), bf::patch::hook_exhausted,
                        "too many callbacks at this location"));
    EXPECT_EQ(bf::patch::install_replacement((void*)lr_sub7, replace_true, 32).status(), bf::patch::hook_exhausted);
    EXPECT_EQ(lr_sub7(5), 10u);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(callback_hits[i], 1u) << i;
    EXPECT_EQ(callback_hits[32], 0u);

    // A freed slot makes room again.
    ASSERT_TRUE(succeeds(bf::patch::remove_entry_callback((void*)lr_sub7, note_hit, 7)));
    EXPECT_TRUE(succeeds(bf::patch::install_entry_callback((void*)lr_sub7, note_hit, 32)));
    EXPECT_EQ(bf::patch::remove_all_hooks(0), 2u);
}

// Memory far from everything else of the process, where the test controls what lies around it.
constexpr std::uint64_t far_area = 0x300000000000ull;

TEST_F(Reach, RipRelativeOperandBeyondTwoGigabytesOfThePageIsRefused) {
    // mov rax, [rip + d] with d almost -2 GB; the page can only lie above the code, so the
    // operand would be more than 2 GB from the copy.
    std::vector<std::uint8_t> bytes = {0x48, 0x8B, 0x05, 0x10, 0x00, 0x00, 0x80, 0xC3};
    std::uint8_t* code_block = foreign_code(bytes, reinterpret_cast<void*>(far_area));
    ASSERT_NE(code_block, nullptr);
    // Block the space below the code so that the page cannot be placed there.
    void* below = VirtualAlloc(reinterpret_cast<void*>(far_area - 0x80000000ull), 0x80000000ull, MEM_RESERVE,
                               PAGE_NOACCESS);
    ASSERT_NE(below, nullptr);
    void* slot = nullptr;
    EXPECT_TRUE(refused(bf::patch::install_detour(code_block, (void*)forward_plus_1000, &slot),
                        bf::patch::hook_unreachable, "relative target out of reach of the trampoline"));
    EXPECT_EQ(bytes_at(code_block, bytes.size()), bytes);

    // The same load reaching 2 MB less far fits.
    const std::uint8_t near_disp[] = {0x10, 0x00, 0x20, 0x80};
    std::memcpy(code_block + 3, near_disp, 4);
    EXPECT_TRUE(succeeds(bf::patch::install_detour(code_block, (void*)forward_plus_1000, &slot)));
    EXPECT_TRUE(succeeds(bf::patch::remove_hook(code_block)));
    VirtualFree(below, 0, MEM_RELEASE);
    VirtualFree(code_block, 0, MEM_RELEASE);
}

TEST_F(Reach, NoFreeMemoryWithinTwoGigabytesIsRefused) {
    std::uint8_t* code_block = foreign_code(push_sub_bytes, reinterpret_cast<void*>(far_area + 0x100000000ull));
    ASSERT_NE(code_block, nullptr);
    const std::uint64_t c = reinterpret_cast<std::uint64_t>(code_block);
    void* below = VirtualAlloc(reinterpret_cast<void*>(c - 0x80000000ull), 0x80000000ull, MEM_RESERVE, PAGE_NOACCESS);
    void* above = VirtualAlloc(reinterpret_cast<void*>(c + 0x10000), 0x80000000ull, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_TRUE(below && above);
    void* slot = nullptr;
    EXPECT_TRUE(refused(bf::patch::install_detour(code_block, (void*)forward_plus_1000, &slot),
                        bf::patch::hook_exhausted, "no memory in reach of the target"));
    EXPECT_EQ(bytes_at(code_block, push_sub_bytes.size()), push_sub_bytes);
    VirtualFree(above, 0, MEM_RELEASE);
    EXPECT_TRUE(succeeds(bf::patch::install_detour(code_block, (void*)forward_plus_1000, &slot)));
    EXPECT_GT(page_of(code_block), code_block);
    EXPECT_TRUE(succeeds(bf::patch::remove_hook(code_block)));
    VirtualFree(below, 0, MEM_RELEASE);
}

TEST_F(Protection, TargetWhoseProtectionCannotChangeIsRefused) {
    // A read-and-execute view of a section: it can never be made writable.
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_EXECUTE_READWRITE, 0, 65536, nullptr);
    ASSERT_NE(section, nullptr);
    void* writer = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 65536);
    ASSERT_NE(writer, nullptr);
    std::memcpy(writer, push_sub_bytes.data(), push_sub_bytes.size());
    UnmapViewOfFile(writer);
    void* view = MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_EXECUTE, 0, 0, 65536);
    ASSERT_NE(view, nullptr);
    DWORD old = 0;
    if (VirtualProtect(view, 16, PAGE_EXECUTE_READWRITE, &old)) GTEST_SKIP() << "this system lets the view be written";

    void* slot = nullptr;
    EXPECT_TRUE(refused(bf::patch::install_detour(view, (void*)forward_plus_1000, &slot), bf::patch::hook_failed,
                        "memory protection at the target not changeable"));
    EXPECT_EQ(bytes_at(view, push_sub_bytes.size()), push_sub_bytes);
    EXPECT_EQ(bf::patch::remove_hook(view).status(), bf::patch::hook_invalid);
    UnmapViewOfFile(view);
    CloseHandle(section);
}

TEST_F(Protection, FailedRestoreLeavesTheLocationHookedForALaterTry) {
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_EXECUTE_READWRITE, 0, 65536, nullptr);
    ASSERT_NE(section, nullptr);
    void* view = MapViewOfFile(section, FILE_MAP_WRITE | FILE_MAP_EXECUTE, 0, 0, 65536);
    ASSERT_NE(view, nullptr);
    std::memcpy(view, push_sub_bytes.data(), push_sub_bytes.size());
    void* slot = nullptr;
    ASSERT_TRUE(succeeds(bf::patch::install_detour(view, (void*)forward_plus_1000, &slot)));

    // The same code, now behind a view that cannot be made writable.
    auto remap = [&](DWORD access) {
        UnmapViewOfFile(view);
        return MapViewOfFileEx(section, access, 0, 0, 65536, view) == view;
    };
    ASSERT_TRUE(remap(FILE_MAP_READ | FILE_MAP_EXECUTE));
    EXPECT_TRUE(refused(bf::patch::remove_hook(view), bf::patch::hook_failed,
                        "memory protection at the target not changeable"));
    EXPECT_EQ(static_cast<std::uint8_t*>(view)[0], 0xE9);
    EXPECT_EQ(bf::patch::remove_all_hooks(0), 0u) << "a failed restore is not counted";
    EXPECT_EQ(bf::patch::remove_detour(view, (void*)forward_plus_1000).status(), bf::patch::hook_failed);
    EXPECT_EQ(bf::patch::remove_detour(view, (void*)forward_plus_1000).status(), bf::patch::hook_failed)
        << "the detour went missing";

    ASSERT_TRUE(remap(FILE_MAP_WRITE | FILE_MAP_EXECUTE));
    EXPECT_TRUE(succeeds(bf::patch::remove_hook(view)));
    EXPECT_EQ(bytes_at(view, push_sub_bytes.size()), push_sub_bytes);
    UnmapViewOfFile(view);
    CloseHandle(section);
}

}  // namespace
