// A location hooked again and again takes its own inert page again, and the pages go back at the
// shutdown.
#include <gtest/gtest.h>

#include <set>

#include "hook_fixture.h"

using namespace bf::patch;
using namespace hook_test;

namespace {

using ReusedPages = HookTest;

void* reuse_slot = nullptr;
std::uint64_t reuse_plus_1000(std::uint64_t x) { return reinterpret_cast<unary>(reuse_slot)(x) + 1000; }
int reuse_calls = 0;
void count_reuse(std::uint64_t, std::uint64_t) { ++reuse_calls; }

TEST_F(ReusedPages, TenThousandInstallsAndRemovalsOnOneTargetUseOnePagePerKind) {
    void* f = (void*)lr_push_sub;  // the game's code returns x + 1
    const auto original = bytes_at(f, 16);
    const std::size_t committed_before = committed_hook_pages();
    std::set<std::uint8_t*> detour_pages, callback_pages;
    reuse_calls = 0;
    for (int round = 0; round < 5000; ++round) {  // 10,000 installs and removals
        ASSERT_TRUE(succeeds(bf::patch::install_detour(f, (void*)reuse_plus_1000, &reuse_slot))) << round;
        detour_pages.insert(page_of(f));
        ASSERT_EQ(lr_push_sub(round), round + 1001u);
        ASSERT_TRUE(succeeds(bf::patch::remove_detour(f, (void*)reuse_plus_1000))) << round;

        ASSERT_TRUE(succeeds(bf::patch::install_entry_callback(f, count_reuse, round))) << round;
        callback_pages.insert(page_of(f));
        ASSERT_EQ(lr_push_sub(round), round + 1u);
        ASSERT_TRUE(succeeds(bf::patch::remove_entry_callback(f, count_reuse, round))) << round;
    }
    EXPECT_EQ(reuse_calls, 5000);
    EXPECT_EQ(bytes_at(f, 16), original);
    EXPECT_EQ(detour_pages.size(), 1u);
    EXPECT_EQ(callback_pages.size(), 1u);
    EXPECT_EQ(committed_hook_pages(), committed_before + 2);
    EXPECT_EQ(bf::patch::remove_all_hooks(0), 0u);
    EXPECT_EQ(committed_hook_pages(), committed_before) << "the shutdown did not give the pages back";
}

TEST_F(ReusedPages, APageWhoseCodeNoLongerFitsTheTargetIsNotTakenAgain) {
    // The same bytes, then changed by someone else between two hooks: the trampoline of the first
    // page copies the old instructions, so the second hook needs a page of its own.
    auto* code = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    ASSERT_NE(code, nullptr);
    const std::uint8_t plus_one[] = {0x48, 0x8D, 0x41, 0x01, 0x90, 0xC3};  // lea rax, [rcx + 1]; nop; ret
    const std::uint8_t plus_two[] = {0x48, 0x8D, 0x41, 0x02, 0x90, 0xC3};
    std::memcpy(code, plus_one, sizeof plus_one);
    ASSERT_TRUE(succeeds(bf::patch::install_detour(code, (void*)reuse_plus_1000, &reuse_slot)));
    std::uint8_t* first = page_of(code);
    ASSERT_TRUE(succeeds(bf::patch::remove_hook(code)));

    std::memcpy(code, plus_two, sizeof plus_two);
    ASSERT_TRUE(succeeds(bf::patch::install_detour(code, (void*)reuse_plus_1000, &reuse_slot)));
    EXPECT_NE(page_of(code), first);
    EXPECT_EQ(reinterpret_cast<unary>(code)(5), 1007u);
    ASSERT_TRUE(succeeds(bf::patch::remove_hook(code)));

    // And the first page again once the old bytes are back.
    std::memcpy(code, plus_one, sizeof plus_one);
    ASSERT_TRUE(succeeds(bf::patch::install_detour(code, (void*)reuse_plus_1000, &reuse_slot)));
    EXPECT_EQ(page_of(code), first);
    EXPECT_EQ(reinterpret_cast<unary>(code)(5), 1006u);
    EXPECT_EQ(bf::patch::remove_all_hooks(0), 1u);
    VirtualFree(code, 0, MEM_RELEASE);
}

TEST_F(ReusedPages, APageTakenAgainByAnInstallThatFailsIsInertAgain) {
    // The code behind a view of a section, which can be mapped again without write access.
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_EXECUTE_READWRITE, 0, 65536, nullptr);
    ASSERT_NE(section, nullptr);
    void* view = MapViewOfFile(section, FILE_MAP_WRITE | FILE_MAP_EXECUTE, 0, 0, 65536);
    ASSERT_NE(view, nullptr);
    const std::uint8_t plus_one[] = {0x48, 0x8D, 0x41, 0x01, 0x90, 0xC3};  // lea rax, [rcx + 1]; nop; ret
    std::memcpy(view, plus_one, sizeof plus_one);
    ASSERT_TRUE(succeeds(bf::patch::install_detour(view, (void*)reuse_plus_1000, &reuse_slot)));
    std::uint8_t* page = page_of(view);
    ASSERT_TRUE(succeeds(bf::patch::remove_hook(view)));

    UnmapViewOfFile(view);
    ASSERT_EQ(MapViewOfFileEx(section, FILE_MAP_READ | FILE_MAP_EXECUTE, 0, 0, 65536, view), view);
    EXPECT_TRUE(refused(bf::patch::install_detour(view, (void*)reuse_plus_1000, &reuse_slot), bf::patch::hook_failed,
                        "memory protection at the target not changeable"));
    EXPECT_EQ(read64(page + 0x08), reinterpret_cast<std::uint64_t>(page + 0x100)) << "the chain head leads to the mod";
    EXPECT_EQ(read64(page + 0xF8), reinterpret_cast<std::uint64_t>(page + 0xF0));

    UnmapViewOfFile(view);
    ASSERT_EQ(MapViewOfFileEx(section, FILE_MAP_WRITE | FILE_MAP_EXECUTE, 0, 0, 65536, view), view);
    ASSERT_TRUE(succeeds(bf::patch::install_detour(view, (void*)reuse_plus_1000, &reuse_slot)));
    EXPECT_EQ(page_of(view), page);
    EXPECT_EQ(reinterpret_cast<unary>(view)(5), 1006u);
    EXPECT_EQ(bf::patch::remove_all_hooks(0), 1u);
    UnmapViewOfFile(view);
    CloseHandle(section);
}

}  // namespace
