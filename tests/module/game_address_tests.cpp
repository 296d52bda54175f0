/*
 * Checks how game_address turns a client RVA into an address under three views: no base, the
 * client, and the server. The client adds the RVA to the base, while the server looks it up in the
 * translation table and answers null for an RVA outside each record.
 */
#include <gtest/gtest.h>

#include "game/translation.h"
#include "module_view_fixture.h"

namespace {

using bf::game::game_address;
using bf::game::translation_table;

// The tests only compare addresses computed from this base and never read through it.
unsigned char* const fake_base = reinterpret_cast<unsigned char*>(std::uintptr_t{0x140000000});

TEST_F(ModuleView, NoAddressBeforeTheGameIsKnown) {
    look_up_at(nullptr, false);
    EXPECT_EQ(bf::game::game_address(0), nullptr);
    EXPECT_EQ(bf::game::game_address(0x1000), nullptr);
    look_up_at(nullptr, true);
    EXPECT_EQ(bf::game::game_address(0x1000), nullptr);
}

TEST_F(ModuleView, TheClientAddsTheRvaToTheBase) {
    look_up_at(fake_base, false);
    EXPECT_EQ(bf::game::game_address(0), fake_base);
    EXPECT_EQ(bf::game::game_address(0x7f1400), fake_base + 0x7f1400);
    EXPECT_EQ(bf::game::game_address(0xb792a0), fake_base + 0xb792a0);  // no translation on the client
    // The largest 32-bit RVA gives 0x23fffffff, which a sum cut to 32 bits would miss.
    EXPECT_EQ(bf::game::game_address(0xffffffffu), fake_base + 0xffffffffu);
}

TEST_F(ModuleView, TheServerTranslatesEveryRvaButZero) {
    look_up_at(fake_base, true);
    EXPECT_EQ(bf::game::game_address(0), fake_base);
    // Places a feature patches: the cursor function, and one that exists only in the client.
    EXPECT_EQ(bf::game::game_address(0x7f1400), fake_base + 0x65e870);
    EXPECT_EQ(bf::game::game_address(0xb792a0), nullptr);

    // Inside a record, at its last byte and just past it (where the next record does not start).
    bool found = false;
    for (std::size_t i = 1; i + 1 < bf::game::translation_record_count; ++i) {
        const auto& r = bf::game::translation_table[i];
        // Offset 3 needs four bytes, and the next record must not adjoin, or the byte past the end
        // would translate too. For a start of 0x1000 and length 8, 0x1007 translates and 0x1008
        // gives null.
        if (r.length < 4 || translation_table[i + 1].client_start == r.client_start + r.length) continue;
        SCOPED_TRACE(i);
        EXPECT_EQ(bf::game::game_address(r.client_start + 3), fake_base + r.server_start + 3);
        EXPECT_EQ(bf::game::game_address(r.client_start + r.length - 1), fake_base + r.server_start + r.length - 1);
        EXPECT_EQ(bf::game::game_address(r.client_start + r.length), nullptr);
        found = true;
        break;
    }
    EXPECT_TRUE(found) << "no record of at least 4 bytes followed by a gap";
    // The loop leaves out the last record because it has no successor to compare with.
    const auto& last = bf::game::translation_table[bf::game::translation_record_count - 1];
    EXPECT_EQ(bf::game::game_address(last.client_start + last.length), nullptr);
}

}  // namespace
