// The signature pass over a small mapping part laid on a buffer of our own: it walks the entries
// in order and stops at the first that does not match, whatever the cause, and tells the causes apart.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/mapping.h"
#include "game/signature_pass.h"

namespace {

using bf::game::entry_outcome;
using bf::game::server_mapping_entry;

bf::game::server_mapping_entry entry(const char* name, std::uint32_t rva, const char* signature) {
    return {name, std::strlen(name), rva, signature, std::strlen(signature)};
}

class SignaturePass : public ::testing::Test {
protected:
    // One committed page holding code bytes, followed by a reserved page.
    void SetUp() override {
        image = static_cast<unsigned char*>(VirtualAlloc(nullptr, 0x2000, MEM_RESERVE, PAGE_NOACCESS));
        ASSERT_NE(image, nullptr);
        ASSERT_NE(VirtualAlloc(image, 0x1000, MEM_COMMIT, PAGE_READWRITE), nullptr);
        const unsigned char code[] = {0x40, 0x53, 0x48, 0x83, 0xEC, 0x20, 0xE8, 0x11, 0x22, 0x33, 0x44};
        std::memcpy(image + 0x100, code, sizeof code);
        std::memcpy(image + 0xFFC, code, 4);  // the last bytes of the committed page
    }
    void TearDown() override { VirtualFree(image, 0, MEM_RELEASE); }

    std::size_t pass(const std::vector<bf::game::server_mapping_entry>& entries) {
        bf::game::mapping_part part{"", entries.data(), sizeof(server_mapping_entry), entries.size()};
        return bf::game::match_signatures(image, part);
    }

    unsigned char* image = nullptr;
};

TEST_F(SignaturePass, CountsTheEntriesMatchedBeforeTheFirstFailure) {
    const bf::game::server_mapping_entry good = entry("a", 0x100, "40 53 48 83 EC 20 E8 ?? ?? ?? ??");
    const bf::game::server_mapping_entry also_good = entry("b", 0x102, "48 83 ec 20");
    struct row {
        const char* what;
        bf::game::server_mapping_entry failing;
        bf::game::entry_outcome outcome;
    };
    const row rows[] = {
        {"different bytes", entry("c", 0x100, "40 53 48 83 EC 28"), bf::game::entry_outcome::differs},
        {"odd digits", entry("c", 0x100, "40 53 4"), bf::game::entry_outcome::malformed},
        {"a letter beyond F", entry("c", 0x100, "40 5G"), bf::game::entry_outcome::malformed},
        {"no token", entry("c", 0x100, ""), bf::game::entry_outcome::malformed},
        {"running into a reserved page", entry("c", 0xFFC, "40 53 48 83 EC"), bf::game::entry_outcome::unreadable},
    };
    EXPECT_EQ(pass({good, also_good}), 2u);
    EXPECT_EQ(pass({good, also_good, entry("c", 0xFFC, "40 53 48 83")}), 3u);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(pass({good, also_good, r.failing, good}), 2u);
        EXPECT_EQ(pass({r.failing, good}), 0u);
        EXPECT_EQ(bf::game::check_entry(r.failing, bf::game::memory_code(image)), r.outcome);
    }
    EXPECT_EQ(bf::game::check_entry(good, bf::game::memory_code(image)), bf::game::entry_outcome::matches);
}

}  // namespace
