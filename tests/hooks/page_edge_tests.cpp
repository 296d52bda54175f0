// Targets at the edges of their pages, built in memory of the test's own: nothing past the
// readable code is read or written, and every page keeps its own protection.
#include <gtest/gtest.h>

#include "hook_fixture.h"

using namespace bf::patch;
using namespace hook_test;

namespace {

using PageEdges = HookTest;

constexpr std::size_t page = 4096;

DWORD protection_of(const void* p) {
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(p, &info, sizeof info) ? info.Protect : 0;
}

void* edge_slot = nullptr;
std::uint64_t edge_plus_1000(std::uint64_t x) { return reinterpret_cast<unary>(edge_slot)(x) + 1000; }

// Two pages reserved together: the code's page and the page after it, each with its own bytes and
// protection (0: the second page stays reserved).
struct edge_layout {
    const char* name;
    std::vector<std::uint8_t> code;  // placed so that code_at_end bytes of it end the first page
    std::size_t code_at_end;
    DWORD first;
    DWORD second;
    bf::patch::hook_status status;  // hook_ok: the detour goes in
    const char* text;
    std::uint64_t x = 0, result = 0;  // a hooked call and what it gives
};

// mov eax, ecx; ret
const std::vector<std::uint8_t> short_function = {0x89, 0xC8, 0xC3};
// push rbp; sub rsp, 0x20; lea rax, [rcx + 1]; add rsp, 0x20; pop rbp; ret
const std::vector<std::uint8_t> push_sub = {0x55, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x8D, 0x41,
                                            0x01, 0x48, 0x83, 0xC4, 0x20, 0x5D, 0xC3};
// mov rax, rcx (on the first page); add rax, 5; ret (on the second)
const std::vector<std::uint8_t> split_function = {0x48, 0x89, 0xC8, 0x48, 0x83, 0xC0, 0x05, 0xC3};

const edge_layout layouts[] = {
    {"code in an executable guard page", push_sub, 0, PAGE_EXECUTE_READ | PAGE_GUARD, PAGE_EXECUTE_READ,
     bf::patch::hook_invalid, "target does not lie in executable memory"},
    {"short function before a no-access page", short_function, 3, PAGE_EXECUTE_READ, PAGE_NOACCESS,
     bf::patch::hook_undecodable, "instructions not safely decodable"},
    {"short function before a read-only data page", short_function, 3, PAGE_EXECUTE_READ, PAGE_READONLY,
     bf::patch::hook_undecodable, "instructions not safely decodable"},
    {"short function before a reserved page", short_function, 3, PAGE_EXECUTE_READ, 0, bf::patch::hook_undecodable,
     "instructions not safely decodable"},
    {"function across two executable pages of different protection", split_function, 3, PAGE_EXECUTE_READ,
     PAGE_EXECUTE_READWRITE, bf::patch::hook_ok, "", 7, 1012},
};

TEST_F(PageEdges, NothingPastTheReadableCodeIsReadOrWrittenAndEachPageKeepsItsProtection) {
    for (const edge_layout& c : layouts) {
        SCOPED_TRACE(c.name);
        auto* block = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE, PAGE_NOACCESS));
        ASSERT_NE(block, nullptr);
        ASSERT_NE(VirtualAlloc(block, c.second ? 2 * page : page, MEM_COMMIT, PAGE_READWRITE), nullptr);
        // The code's page is 0xCC but for the code; the page after it holds zeros, which would decode
        // as instructions (00 00: add [rax], al).
        std::memset(block, 0xCC, page);
        std::uint8_t* target = c.code_at_end ? block + page - c.code_at_end : block;
        std::memcpy(target, c.code.data(), c.code.size());
        DWORD old = 0;
        ASSERT_TRUE(VirtualProtect(block, page, c.first, &old));
        if (c.second) {
            ASSERT_TRUE(VirtualProtect(block + page, page, c.second, &old));
        }
        const std::size_t in_first = c.code_at_end ? c.code_at_end : c.code.size();
        const auto first_bytes = [&] {
            DWORD o = 0;
            // Reading a guard page would take its guard away; look at the bytes through a changed
            // protection only after the protection itself has been checked.
            VirtualProtect(block, page, PAGE_EXECUTE_READ, &o);
            auto b = bytes_at(target, in_first);
            VirtualProtect(block, page, o, &o);
            return b;
        };

        const bf::patch::hook_result result = bf::patch::install_detour(target, (void*)edge_plus_1000, &edge_slot);
        if (c.status == bf::patch::hook_ok) {
            ASSERT_TRUE(succeeds(result));
            EXPECT_EQ(reinterpret_cast<unary>(target)(c.x), c.result);
        } else {
            EXPECT_TRUE(refused(result, c.status, c.text));
        }
        EXPECT_EQ(protection_of(block), c.first);
        EXPECT_EQ(protection_of(block + page), c.second ? c.second : DWORD{0});
        if (c.status == bf::patch::hook_ok) {
            ASSERT_TRUE(succeeds(bf::patch::remove_hook(target)));
            EXPECT_EQ(protection_of(block), c.first);
            EXPECT_EQ(protection_of(block + page), c.second);
        }
        EXPECT_EQ(first_bytes(), std::vector<std::uint8_t>(c.code.begin(), c.code.begin() + in_first));
        if (c.second && c.second != PAGE_NOACCESS) {
            const std::vector<std::uint8_t> second(c.code.begin() + in_first, c.code.end());
            std::vector<std::uint8_t> expected = second;
            expected.resize(16, 0);
            EXPECT_EQ(bytes_at(block + page, 16), expected) << "the page after the code changed";
        }
        VirtualFree(block, 0, MEM_RELEASE);
    }
}

}  // namespace
