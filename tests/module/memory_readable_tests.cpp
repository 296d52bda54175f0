/*
 * Checks memory_readable and accessible_bytes on pages whose state and protection the tests
 * choose. ThreePages lays out a read-write page, an executable page and a reserved one side by
 * side, so a range can start in one region and end in another. Cases that need a different third
 * page commit it through third_page, and loops decommit it again before the next protection.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "memory/memory.h"

namespace {

using bf::memory::memory_readable;

std::size_t page_size() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

// Three pages reserved together: the first two committed with different protections (so they
// are two regions), the third set up by each case.
class ThreePages : public ::testing::Test {
protected:
    void SetUp() override {
        page = page_size();
        // One reservation keeps the three pages adjacent; the later commits only fill parts of it.
        block = static_cast<unsigned char*>(VirtualAlloc(nullptr, 3 * page, MEM_RESERVE, PAGE_NOACCESS));
        ASSERT_NE(block, nullptr);
        ASSERT_NE(VirtualAlloc(block, page, MEM_COMMIT, PAGE_READWRITE), nullptr);
        ASSERT_NE(VirtualAlloc(block + page, page, MEM_COMMIT, PAGE_EXECUTE_READ), nullptr);
        // VirtualQuery reports neighbouring pages with equal attributes as one region. If that
        // happened here, no range would cross a region border and the tests would prove less.
        MEMORY_BASIC_INFORMATION first;
        ASSERT_NE(VirtualQuery(block, &first, sizeof first), 0u);
        ASSERT_EQ(first.RegionSize, page) << "the first two pages must be separate regions";
    }
    void TearDown() override { VirtualFree(block, 0, MEM_RELEASE); }

    void third_page(DWORD protection) {
        DWORD old = 0;
        ASSERT_NE(VirtualAlloc(block + 2 * page, page, MEM_COMMIT, PAGE_READWRITE), nullptr);
        ASSERT_TRUE(VirtualProtect(block + 2 * page, page, protection, &old));
    }

    std::size_t page = 0;
    unsigned char* block = nullptr;
};

TEST_F(ThreePages, ARangeOverTwoCommittedRegionsIsReadable) {
    // Eight bytes lie on each side of the border between the two regions.
    EXPECT_TRUE(bf::memory::memory_readable(block + page - 8, 16));
    EXPECT_TRUE(bf::memory::memory_readable(block, 2 * page));
    EXPECT_TRUE(bf::memory::memory_readable(block + 2 * page - 1, 1));
}

TEST_F(ThreePages, ARangeThatEndsInAReservedPageIsNot) {
    EXPECT_FALSE(bf::memory::memory_readable(block + 2 * page - 8, 16));
    // A single byte in the reserved page is enough to refuse the whole range.
    EXPECT_FALSE(bf::memory::memory_readable(block, 2 * page + 1));
    EXPECT_FALSE(bf::memory::memory_readable(block + 2 * page, 1));
}

TEST_F(ThreePages, NoAccessAndGuardPagesAreNotReadable) {
    for (DWORD protection : {DWORD{PAGE_NOACCESS}, DWORD{PAGE_READWRITE | PAGE_GUARD}}) {
        SCOPED_TRACE(protection);
        third_page(protection);
        EXPECT_FALSE(bf::memory::memory_readable(block + 2 * page - 8, 16));
        EXPECT_FALSE(bf::memory::memory_readable(block + 2 * page, 1));
        // The end is exclusive: eight bytes that stop exactly at the bad page do not touch it.
        EXPECT_TRUE(bf::memory::memory_readable(block + 2 * page - 8, 8));
        // Back to reserved, so the next protection starts from a fresh commit while the block
        // keeps its address.
        VirtualFree(block + 2 * page, page, MEM_DECOMMIT);
    }
}

TEST_F(ThreePages, ExecuteOnlyCountsAsReadable) {
    third_page(PAGE_EXECUTE);
    EXPECT_TRUE(bf::memory::memory_readable(block + page, 2 * page));
}

// Where the bytes that can be run end: the code page's, but not the data page before it nor a
// read-only, guard or reserved page after it.
TEST_F(ThreePages, RunnableBytesEndWhereTheExecutablePagesEnd) {
    using bf::memory::accessible_bytes;
    using bf::memory::page_access;
    // Counting begins at the given address and does not skip ahead: its page is data, so the
    // answer is 0 although executable bytes follow 8 bytes later.
    EXPECT_EQ(bf::memory::accessible_bytes(block + page - 8, 64, bf::memory::page_access::run), 0u);
    EXPECT_EQ(bf::memory::accessible_bytes(block + page - 8, 64, bf::memory::page_access::read), 64u);
    EXPECT_EQ(bf::memory::accessible_bytes(block + 2 * page - 8, 64, bf::memory::page_access::run), 8u)
        << "third page reserved";
    // 8 is what remains of the second page; 64 is the full request, 8 bytes there and 56 in the
    // third page.
    const struct {
        DWORD protection;
        std::uint64_t runnable;
    } cases[] = {{PAGE_READONLY, 8}, {PAGE_EXECUTE_READ | PAGE_GUARD, 8}, {PAGE_EXECUTE, 64}, {PAGE_EXECUTE_READWRITE, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protection);
        third_page(c.protection);
        EXPECT_EQ(bf::memory::accessible_bytes(block + 2 * page - 8, 64, bf::memory::page_access::run), c.runnable);
        VirtualFree(block + 2 * page, page, MEM_DECOMMIT);
    }
}

TEST(MemoryReadable, NullOrEmptyRangesAreNotReadable) {
    static const unsigned char bytes[4] = {1, 2, 3, 4};
    EXPECT_FALSE(bf::memory::memory_readable(nullptr, 4));
    // A length of zero is refused even for a valid pointer, as the next line shows with the same
    // array.
    EXPECT_FALSE(bf::memory::memory_readable(bytes, 0));
    EXPECT_TRUE(bf::memory::memory_readable(bytes, 4));
}

TEST(MemoryReadable, AnUnmappedAddressIsNotReadable) {
    // A range past the top of the user address space cannot be queried.
    EXPECT_FALSE(bf::memory::memory_readable(reinterpret_cast<const void*>(~std::uintptr_t{0} - 0xFFF), 16));
}

}  // namespace
