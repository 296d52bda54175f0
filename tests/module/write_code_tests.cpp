#include <windows.h>

#include <cstring>

#include <gtest/gtest.h>

#include "memory/memory.h"

namespace {

using bf::memory::write_code;

DWORD protection_of(const void* address) {
    MEMORY_BASIC_INFORMATION info;
    return VirtualQuery(address, &info, sizeof info) ? info.Protect : 0;
}

TEST(WriteCode, WritesRunningCodeAndPutsTheProtectionBack) {
    // mov eax, 1 ; ret  -- then patched to mov eax, 7
    static const unsigned char original[] = {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3};
    auto* code = static_cast<unsigned char*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT,
                                                          PAGE_READWRITE));
    ASSERT_NE(code, nullptr);
    std::memcpy(code, original, sizeof original);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(code, 4096, PAGE_EXECUTE_READ, &old));
    auto function = reinterpret_cast<int (*)()>(code);
    ASSERT_EQ(function(), 1);

    const unsigned char seven = 7;
    EXPECT_TRUE(bf::memory::write_code(code + 1, &seven, 1));
    EXPECT_EQ(function(), 7);
    EXPECT_EQ(protection_of(code), DWORD{PAGE_EXECUTE_READ});
    VirtualFree(code, 0, MEM_RELEASE);
}

// One change over two pages would report the first page's protection and put it back on both.
TEST(WriteCode, EachPageOfTheRangeGetsItsOwnProtectionBack) {
    auto* block = static_cast<unsigned char*>(VirtualAlloc(nullptr, 2 * 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(block, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(block, 4096, PAGE_EXECUTE_READ, &old));
    ASSERT_TRUE(VirtualProtect(block + 4096, 4096, PAGE_READONLY, &old));

    const unsigned char bytes[] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(bf::memory::write_code(block + 4096 - 3, bytes, sizeof bytes));
    EXPECT_EQ(std::memcmp(block + 4096 - 3, bytes, sizeof bytes), 0);
    EXPECT_EQ(protection_of(block), DWORD{PAGE_EXECUTE_READ});
    EXPECT_EQ(protection_of(block + 4096), DWORD{PAGE_READONLY});
    VirtualFree(block, 0, MEM_RELEASE);
}

// A range whose second page cannot be changed: nothing is written, and the first page's
// protection, changed already, is put back.
TEST(WriteCode, ARangeWithAPageThatCannotChangeLeavesTheFirstPageAsItWas) {
    auto* block = static_cast<unsigned char*>(VirtualAlloc(nullptr, 2 * 4096, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(block, nullptr);
    ASSERT_NE(VirtualAlloc(block, 4096, MEM_COMMIT, PAGE_EXECUTE_READ), nullptr);
    const unsigned char bytes[] = {1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(bf::memory::write_code(block + 4096 - 3, bytes, sizeof bytes));
    EXPECT_EQ(block[4096 - 3], 0);
    EXPECT_EQ(protection_of(block), DWORD{PAGE_EXECUTE_READ});
    VirtualFree(block, 0, MEM_RELEASE);
}

// A read-only view of a section cannot be made writable: the write must be refused and the bytes
// seen through the view stay as they were (writing anyway would fault here).
TEST(WriteCode, RefusesAPageWhoseProtectionCannotChange) {
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    ASSERT_NE(section, nullptr);
    auto* writable = static_cast<unsigned char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 4096));
    auto* read_only = static_cast<const unsigned char*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 4096));
    ASSERT_NE(writable, nullptr);
    ASSERT_NE(read_only, nullptr);
    std::memcpy(writable, "\x48\x8b\xc1\xc3", 4);

    const unsigned char patch[] = {0x90, 0x90};
    EXPECT_FALSE(bf::memory::write_code(const_cast<unsigned char*>(read_only), patch, sizeof patch));
    EXPECT_EQ(std::memcmp(read_only, "\x48\x8b\xc1\xc3", 4), 0);
    EXPECT_EQ(protection_of(read_only), DWORD{PAGE_READONLY});

    UnmapViewOfFile(read_only);
    UnmapViewOfFile(writable);
    CloseHandle(section);
}

TEST(WriteCode, RefusesReservedMemory) {
    void* reserved = VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(reserved, nullptr);
    const unsigned char byte = 0xC3;
    EXPECT_FALSE(bf::memory::write_code(reserved, &byte, 1));
    VirtualFree(reserved, 0, MEM_RELEASE);
}

}  // namespace
