/*
 * Checks how is_function_start tells the first byte of a function from other addresses, mostly on
 * real code linked into the test executable. The fixture makes that executable the game module, so
 * its functions lie above the base and their unwind data can be looked up. An entry with unwind
 * data is accepted through it; a leaf has none and passes only when int3 padding comes before it.
 * Later tests move the base, or build such a leaf in memory of their own.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "module_view_fixture.h"

extern "C" {
long long module_framed(long long);
long long module_leaf(long long);
long long module_leaf_unpadded(long long);
extern const unsigned char module_framed_inside[];
extern const unsigned char module_padding[];
}

namespace {

using bf::game::is_function_start;

const unsigned char* at(long long (*function)(long long)) {
    return reinterpret_cast<const unsigned char*>(function);
}

class FunctionStart : public ModuleView {
protected:
    void SetUp() override {
        // Has to come before look_up_at: it saves the current view for TearDown, and afterwards it
        // would save the test's own view instead.
        ModuleView::SetUp();
        look_up_at(GetModuleHandleW(nullptr), false);
    }
};

TEST_F(FunctionStart, TheFixtureIsRealRunningCode) {
    EXPECT_EQ(module_framed(41), 42);
    EXPECT_EQ(module_leaf(40), 42);
    EXPECT_EQ(module_leaf_unpadded(39), 42);
    // The fixture relies on the first function having unwind data and the leaves having none.
    DWORD64 image_base = 0;
    EXPECT_NE(RtlLookupFunctionEntry(reinterpret_cast<DWORD64>(at(module_framed)), &image_base, nullptr),
              nullptr);
    EXPECT_EQ(RtlLookupFunctionEntry(reinterpret_cast<DWORD64>(at(module_leaf)), &image_base, nullptr),
              nullptr);
}

TEST_F(FunctionStart, AnswersByUnwindDataOrByThePaddingRule) {
    struct row {
        const char* what;
        const unsigned char* address;
        bool expected;
    };
    // The last int3 has another int3 before it, as a padded leaf does, so looking only at the
    // preceding byte would accept it; the byte at the address counts too.
    const row rows[] = {
        {"entry of a function with unwind data", at(module_framed), true},
        {"second byte of that function", at(module_framed) + 1, false},
        {"inside that function, after its prologue", module_framed_inside, false},
        {"first int3 of the padding (after a ret)", module_padding, false},
        {"last int3 of the padding", module_padding + 6, false},
        {"leaf function after int3 padding", at(module_leaf), true},
        {"inside the leaf", at(module_leaf) + 1, false},
        {"leaf right after another function's ret", at(module_leaf_unpadded), false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(bf::game::is_function_start(r.address), r.expected) << r.what;
    }
}

TEST_F(FunctionStart, NothingCountsBelowTheGameBaseOrWithoutOne) {
    // With the base one byte past the leaf's entry, the leaf accepted in the table above falls
    // just below it.
    look_up_at(const_cast<unsigned char*>(at(module_leaf)) + 1, false);
    EXPECT_FALSE(bf::game::is_function_start(at(module_framed)));
    EXPECT_FALSE(bf::game::is_function_start(at(module_leaf)));

    look_up_at(nullptr, false);
    EXPECT_FALSE(bf::game::is_function_start(at(module_framed)));
}

// The padding rule reads the byte before the address; a function at the start of a page after
// an inaccessible page must be answered without touching that page.
TEST_F(FunctionStart, PaddingRuleDoesNotReadAnInaccessiblePage) {
    const SYSTEM_INFO info = [] { SYSTEM_INFO i; GetSystemInfo(&i); return i; }();
    const std::size_t page = info.dwPageSize;
    auto* block = static_cast<unsigned char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT,
                                                           PAGE_READWRITE));
    ASSERT_NE(block, nullptr);
    // An int3 ends the first page and a nop and ret open the second. Allocated memory has no
    // unwind data, so only the padding rule can accept this address.
    block[page - 1] = 0xCC;
    block[page] = 0x90;
    block[page + 1] = 0xC3;
    look_up_at(block, false);
    EXPECT_TRUE(bf::game::is_function_start(block + page));

    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(block, page, PAGE_NOACCESS, &old));
    // Same address and same bytes: only the byte before it has become unreadable, so the answer
    // must turn to false without a fault.
    EXPECT_FALSE(bf::game::is_function_start(block + page));
    VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace
