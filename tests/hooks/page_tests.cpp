// The hook page byte for byte, the callback stub's treatment of registers and stack, and the
// dispatcher's walk over the slots.
#include <gtest/gtest.h>

#include <initializer_list>

#include "hook_fixture.h"
#include "patch/hook_engine.h"

using namespace bf::patch;
using namespace hook_test;

namespace {

using HookPage = HookTest;
using CallbackStub = HookTest;
using Dispatch = HookTest;

// Collects expected machine code. Both operators return the object itself, so an opcode and its
// operand chain in one expression, as in b({0xE9}).u32(d) for a five-byte jump.
struct bytes {
    std::vector<std::uint8_t> v;
    bytes& operator()(std::initializer_list<std::uint8_t> b) {
        v.insert(v.end(), b);
        return *this;
    }
    // Appends the low byte first, the order in which x86 stores displacements: 0xBA becomes BA 00
    // 00 00.
    bytes& u32(std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
        return *this;
    }
    bytes& u64(std::uint64_t x) {
        for (int i = 0; i < 8; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
        return *this;
    }
};

std::uint64_t address(const void* p) { return reinterpret_cast<std::uint64_t>(p); }

// The callback stub as the page layout describes it, for a page at page: its frame holds the
// call's own result word at rsp+0x60, the dispatcher answers in al.
std::vector<std::uint8_t> expected_callback_stub(const std::uint8_t* page) {
    // Displacements count from the end of their own instruction, so the offsets 0x3E, 0x46 and
    // 0x6D below hold only while the length of everything before them stays the same.
    bytes b;
    const std::initializer_list<std::uint8_t> stores[] = {{0xF3, 0x0F, 0x7F, 0x44, 0x24, 0x20},
                                                          {0xF3, 0x0F, 0x7F, 0x4C, 0x24, 0x30},
                                                          {0xF3, 0x0F, 0x7F, 0x54, 0x24, 0x40},
                                                          {0xF3, 0x0F, 0x7F, 0x5C, 0x24, 0x50}};
    const std::initializer_list<std::uint8_t> loads[] = {{0xF3, 0x0F, 0x6F, 0x44, 0x24, 0x20},
                                                         {0xF3, 0x0F, 0x6F, 0x4C, 0x24, 0x30},
                                                         {0xF3, 0x0F, 0x6F, 0x54, 0x24, 0x40},
                                                         {0xF3, 0x0F, 0x6F, 0x5C, 0x24, 0x50}};
    // Saves rcx, rdx, r8 and r9, then makes the frame. At entry rsp is 8 past a 16-byte boundary;
    // four pushes (0x20) and 0x78 more bring it onto one, as the call into the dispatcher needs.
    // The low 0x20 bytes of the frame are the callee's shadow space, so the xmm stores start above
    // them.
    b({0x51, 0x52, 0x41, 0x50, 0x41, 0x51})({0x48, 0x83, 0xEC, 0x78});
    for (auto& s : stores) b(s);
    // The dispatcher's arguments: rcx still holds the call's first argument, rdx gets the slot
    // table at page + 0x400, r8 points at the saved registers just above the frame, and r9 at the
    // result word.
    b({0x4C, 0x8D, 0x44, 0x24, 0x78});  // lea r8, [rsp+0x78]
    b({0x4C, 0x8D, 0x4C, 0x24, 0x60});  // lea r9, [rsp+0x60]
    b({0x48, 0xBA}).u64(address(page + 0x400));
    // Clears al before the call. When the pointer at 0xF8 leads to the bare return byte at 0xF0,
    // nothing else sets al, and the zero sends the thread on to the game's code.
    b({0x31, 0xC0});                    // xor eax, eax
    // The call ends at offset 0x3E, so the displacement is 0xF8 - 0x3E = 0xBA.
    b({0xFF, 0x15}).u32(0xF8 - 0x3E);   // call [page + 0xF8]
    b({0x84, 0xC0});                    // test al, al
    b({0x0F, 0x85}).u32(0x6D - 0x46);   // jnz to the replaced path at 0x6D
    // Path for al = 0: the argument registers come back, the frame goes, and the jump enters the
    // trampoline with the stack as the caller left it.
    for (auto& l : loads) b(l);
    b({0x48, 0x83, 0xC4, 0x78})({0x41, 0x59, 0x41, 0x58, 0x5A, 0x59});
    b({0xE9}).u32(0x100 - 0x6D);        // jmp page + 0x100
    // Path for a handled call: the result word becomes the return value, and the ret goes straight
    // to the caller without touching the trampoline.
    b({0x48, 0x8B, 0x44, 0x24, 0x60});  // mov rax, [rsp+0x60]
    for (auto& l : loads) b(l);
    b({0x48, 0x83, 0xC4, 0x78})({0x41, 0x59, 0x41, 0x58, 0x5A, 0x59})({0xC3});
    return b.v;
}

// lr_push_sub's trampoline: its 5 bytes, then a jump back behind them.
std::vector<std::uint8_t> expected_push_sub_trampoline(const std::uint8_t* page) {
    const std::uint8_t* target = code(lr_push_sub);
    bytes b;
    // The copied bytes fill 0x100 to 0x104 and the jump 0x105 to 0x109, so its displacement counts
    // from page + 0x10A. The cast keeps the low 32 bits, which also encode a backward distance
    // correctly.
    b({0x55, 0x48, 0x83, 0xEC, 0x20})({0xE9}).u32(static_cast<std::uint32_t>(address(target + 5) - address(page + 0x10A)));
    return b.v;
}

void nothing(std::uint64_t, std::uint64_t) {}
// The layout test compares this address with the one stored in the page and makes no call through
// the hook.
std::uint64_t detour_passthrough(std::uint64_t x) { return x; }

TEST_F(HookPage, CallbackPageLayoutByteForByte) {
    const auto original = bytes_at((void*)lr_push_sub, 16);
    ASSERT_TRUE(succeeds(install_entry_callback((void*)lr_push_sub, nothing, 0x5151)));
    const std::uint8_t* target = code(lr_push_sub);
    std::uint8_t* page = page_of(target);
    ASSERT_NE(page, nullptr);

    // The patch at the target is one five-byte jump, with its distance measured from target + 5 to
    // the start of the page.
    EXPECT_EQ(bytes_at(target, 5), (bytes{}({0xE9}).u32(static_cast<std::uint32_t>(address(page) - address(target + 5))).v));
    const auto stub = expected_callback_stub(page);
    // Checks the expected bytes themselves first: the replaced path starts at 0x6D = 109 and is 40
    // bytes long, which gives 149.
    ASSERT_EQ(stub.size(), 149u);
    EXPECT_EQ(bytes_at(page, 149), stub);
    EXPECT_EQ(page[0xF0], 0xC3);
    EXPECT_EQ(read64(page + 0xF8), address(reinterpret_cast<void*>(&hook_engine::dispatch)));
    EXPECT_EQ(bytes_at(page + 0x100, 10), expected_push_sub_trampoline(page));
    EXPECT_EQ(read64(page + 0x400), 1u);  // count 1, then 4 unused bytes
    // The first slot starts at 0x408 and is 24 bytes long: the function at +0, a word that is zero
    // for this entry callback at +8, and the user value at +16.
    EXPECT_EQ(read64(page + 0x408), address(reinterpret_cast<void*>(&nothing)));
    EXPECT_EQ(read64(page + 0x410), 0u);
    EXPECT_EQ(read64(page + 0x418), 0x5151u);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_TRUE(VirtualQuery(page, &info, sizeof info));
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_EXECUTE_READWRITE));

    // After the restore the page stays, inert: no callbacks counted, the dispatcher slot at the
    // return byte; the game's bytes are back.
    ASSERT_TRUE(succeeds(remove_entry_callback((void*)lr_push_sub, nothing, 0x5151)));
    EXPECT_EQ(bytes_at(target, 16), original);
    ASSERT_TRUE(VirtualQuery(page, &info, sizeof info));
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
    EXPECT_EQ(read64(page + 0xF8), address(page + 0xF0));
    // The mask keeps the 32-bit count and leaves out the four bytes behind it.
    EXPECT_EQ(read64(page + 0x400) & 0xFFFFFFFF, 0u);
    // The stub's code is unchanged after the removal; the data at 0xF8 and 0x400 alone makes the
    // page inert, so a thread already in the stub keeps running valid instructions.
    EXPECT_EQ(bytes_at(page, 149), stub);
}

TEST_F(HookPage, DetourPageLayoutByteForByte) {
    void* slot = nullptr;
    ASSERT_TRUE(succeeds(install_detour((void*)lr_push_sub, (void*)detour_passthrough, &slot)));
    std::uint8_t* page = page_of(code(lr_push_sub));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(bytes_at(page, 16),
              (bytes{}({0xFF, 0x25, 0x02, 0x00, 0x00, 0x00, 0x90, 0x90}).u64(address((void*)detour_passthrough)).v));
    EXPECT_EQ(page[0xF0], 0xC3);
    EXPECT_EQ(read64(page + 0xF8), address(reinterpret_cast<void*>(&hook_engine::dispatch)));
    EXPECT_EQ(bytes_at(page + 0x100, 10), expected_push_sub_trampoline(page));
    EXPECT_EQ(slot, page + 0x100);
    EXPECT_EQ(read64(page + 0x400), 0u);

    ASSERT_TRUE(succeeds(remove_detour((void*)lr_push_sub, (void*)detour_passthrough)));
    // Nothing in the page refers to the mod any more: the chain head at the trampoline, the
    // dispatcher slot at the return byte.
    EXPECT_EQ(read64(page + 0x08), address(page + 0x100));
    EXPECT_EQ(read64(page + 0xF8), address(page + 0xF0));
    EXPECT_EQ(bytes_at(page + 0x100, 10), expected_push_sub_trampoline(page));
}

// Handed by address to lr_call_loaded and compared as one block with lr_seen, so order and size
// matter: 4 * 8 + 4 * 16 = 96 bytes without padding.
struct loaded_registers {
    std::uint64_t gpr[4];  // rcx, rdx, r8, r9
    std::uint8_t xmm[4][16];
};

TEST_F(CallbackStub, KeepsTheStackAlignedAndTheArgumentsIntactWhenTheCallbackClobbersEverything) {
    ASSERT_TRUE(succeeds(install_entry_callback((void*)lr_record_args, lr_clobber_callback, 0)));
    loaded_registers in{};
    in.gpr[0] = 0x1111111111111111ull;
    in.gpr[1] = 0x2222222222222222ull;
    in.gpr[2] = 0x3333333333333333ull;
    in.gpr[3] = 0x4444444444444444ull;
    // Gives each byte its own value, so a swapped register or a shifted load shows up: xmm0 holds
    // 0x10 to 0x1F and xmm3 holds 0x40 to 0x4F.
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 16; ++i) in.xmm[r][i] = static_cast<std::uint8_t>(0x10 * (r + 1) + i);
    // No remainder can be -1, so a callback that did not run cannot pass for an aligned one.
    lr_callback_rsp_mod = -1;
    lr_callback_calls = 0;
    std::memset(lr_seen, 0, sizeof lr_seen);

    EXPECT_EQ(lr_call_loaded((void*)lr_record_args, &in), in.gpr[0] + in.gpr[1]);
    EXPECT_EQ(lr_callback_calls, 1);
    // The call into the callback pushes an 8-byte return address, so a stack aligned before the
    // call reads as 8 modulo 16 inside it.
    EXPECT_EQ(lr_callback_rsp_mod, 8) << "rsp was not 16-byte aligned at the call into the callback";
    EXPECT_EQ(std::memcmp(lr_seen, &in, sizeof in), 0) << "the game saw changed argument registers";
    EXPECT_EQ(callbacks_in_flight(), 0u);
}

hook_registers seen_context;
std::uint64_t seen_entry_stack = 0;
bool context_was_null_outside = false;
void copy_context(std::uint64_t, std::uint64_t) {
    if (const hook_registers* c = hook_context()) {
        seen_context = *c;
        seen_entry_stack = c->entry_stack();
    }
}

TEST_F(CallbackStub, HookContextGivesTheSavedRegistersOfTheCallInsideTheCallbackOnly) {
    context_was_null_outside = hook_context() == nullptr;
    EXPECT_TRUE(context_was_null_outside);
    ASSERT_TRUE(succeeds(install_entry_callback((void*)lr_record_args, copy_context, 0)));
    loaded_registers in{{0xA1, 0xB2, 0xC3, 0xD4}, {}};
    seen_context = {};
    EXPECT_EQ(lr_call_loaded((void*)lr_record_args, &in), 0xA1u + 0xB2u);
    EXPECT_EQ(seen_context.r9, 0xD4u);
    EXPECT_EQ(seen_context.r8, 0xC3u);
    EXPECT_EQ(seen_context.rdx, 0xB2u);
    EXPECT_EQ(seen_context.rcx, 0xA1u);
    const std::uint64_t caller = address((void*)lr_call_loaded);
    EXPECT_GT(seen_context.return_address, caller);  // the return address into the hooked call's caller
    EXPECT_LT(seen_context.return_address, caller + 0x60);
    // The return address lies where the hooked function's stack pointer pointed at its entry.
    EXPECT_EQ(seen_entry_stack % 16, 8u);
    EXPECT_EQ(hook_context(), nullptr);
}

std::vector<std::uint64_t> order;
// Starts at a value that the dispatcher's zeroed result word cannot be mistaken for.
std::uint64_t replacement_saw_result = 99;
std::uint64_t replacement_first = 0;
void log_entry(std::uint64_t, std::uint64_t user) { order.push_back(user); }
// Notes the result word before writing to it, then handles the call for user value 4 alone. With
// another value it returns false and leaves the word as it was.
bool log_replacement(std::uint64_t first, std::uint64_t user, std::uint64_t* result) {
    order.push_back(user);
    replacement_saw_result = *result;
    replacement_first = first;
    if (user != 4) return false;
    *result = 777;
    return true;
}

// The user values double as install numbers, so the recorded order can be compared directly with
// the slot order.
TEST_F(Dispatch, CallbacksRunInSlotOrderUntilAReplacementHandlesTheCall) {
    void* f = (void*)lr_mov_rip_imm;
    ASSERT_TRUE(succeeds(install_entry_callback(f, log_entry, 1)));
    ASSERT_TRUE(succeeds(install_replacement(f, log_replacement, 2)));  // declines
    ASSERT_TRUE(succeeds(install_entry_callback(f, log_entry, 3)));
    ASSERT_TRUE(succeeds(install_replacement(f, log_replacement, 4)));  // handles
    ASSERT_TRUE(succeeds(install_entry_callback(f, log_entry, 5)));

    order.clear();
    lr_data_store = 0;
    EXPECT_EQ(lr_mov_rip_imm(9), 777u);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(lr_data_store, 0u) << "the game's code ran although a replacement handled the call";
    EXPECT_EQ(replacement_first, 9u);
    // The last replacement to run was number 4, so the word was still zero after number 2 had
    // declined.
    EXPECT_EQ(replacement_saw_result, 0u);
    EXPECT_EQ(callbacks_in_flight(), 0u);

    // A freed slot is skipped, and the next callback takes it.
    ASSERT_TRUE(succeeds(remove_entry_callback(f, log_entry, 3)));
    order.clear();
    EXPECT_EQ(lr_mov_rip_imm(9), 777u);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 2, 4}));
    ASSERT_TRUE(succeeds(install_entry_callback(f, log_entry, 6)));
    std::uint8_t* page = page_of(f);
    // Still five slots, not six: number 6 went into the freed slot at index 2, whose function is
    // at 0x408 + 48 = 0x438.
    EXPECT_EQ(read64(page + 0x400) & 0xFFFFFFFF, 5u);
    EXPECT_EQ(read64(page + 0x408 + 2 * 24), address((void*)log_entry));
    EXPECT_EQ(read64(page + 0x408 + 2 * 24 + 16), 6u);
    order.clear();
    EXPECT_EQ(lr_mov_rip_imm(9), 777u);
    // Slots decide the order, not the time of the install, so 6 runs before the older 4.
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 2, 6, 4}));
    // Clears the location, since replacement 4 would otherwise go on handling the call in the part
    // below.
    remove_all_hooks(0);

    // A replacement that declines lets the game run and its caller get the game's result.
    ASSERT_TRUE(succeeds(install_replacement(f, log_replacement, 2)));
    order.clear();
    lr_data_store = 0;
    replacement_saw_result = 99;
    EXPECT_EQ(lr_mov_rip_imm(9), 0x1234567u + 9);
    EXPECT_EQ(lr_data_store, 0x1234567u);
    EXPECT_EQ(replacement_saw_result, 0u);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{2}));
}

TEST_F(Dispatch, RemovingCallbacksKeepsTheLocationUntilTheLastOneGoes) {
    void* f = (void*)lr_push_sub;
    const auto original = bytes_at(f, 16);
    EXPECT_TRUE(refused(remove_entry_callback(nullptr, log_entry, 1), hook_invalid, "no hook at this location"));
    EXPECT_TRUE(refused(remove_entry_callback(f, log_entry, 1), hook_invalid, "no hook at this location"));

    ASSERT_TRUE(succeeds(install_entry_callback(f, log_entry, 1)));
    ASSERT_TRUE(succeeds(install_entry_callback(f, log_entry, 2)));
    ASSERT_TRUE(succeeds(install_replacement(f, log_replacement, 3)));
    // Function and user value must both match: the first attempt has the wrong user value, the
    // second the wrong function.
    EXPECT_TRUE(refused(remove_entry_callback(f, log_entry, 9), hook_invalid, "this callback is not here"));
    EXPECT_TRUE(refused(remove_entry_callback(f, nothing, 1), hook_invalid, "this callback is not here"));

    ASSERT_TRUE(succeeds(remove_entry_callback(f, log_entry, 1)));
    order.clear();
    EXPECT_EQ(lr_push_sub(4), 5u);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{2, 3}));
    ASSERT_TRUE(succeeds(remove_entry_callback(f, log_entry, 2)));
    EXPECT_EQ(code(lr_push_sub)[0], 0xE9) << "the replacement still holds the location";
    EXPECT_TRUE(refused(remove_entry_callback(f, log_entry, 2), hook_invalid, "this callback is not here"));
    EXPECT_TRUE(succeeds(remove_hook(f)));
    EXPECT_EQ(bytes_at(f, 16), original);
    EXPECT_TRUE(refused(remove_hook(nullptr), hook_invalid, "invalid target"));

    // The last entry callback takes the location with it.
    ASSERT_TRUE(succeeds(install_entry_callback(f, log_entry, 1)));
    // This time no replacement is left in the location, so the same call also restores the game's
    // bytes.
    ASSERT_TRUE(succeeds(remove_entry_callback(f, log_entry, 1)));
    EXPECT_EQ(bytes_at(f, 16), original);
    EXPECT_EQ(remove_hook(f).status(), hook_invalid);
}

}  // namespace
