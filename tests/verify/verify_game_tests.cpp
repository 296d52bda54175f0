// The verification run inside this test program, whose main module is not the game: what it
// records about the main module, and how each check fails on it.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "game/mapping.h"
#include "game/module.h"
#include "game/module_record.h"
#include "game/verify.h"

namespace {

using bf::game::game_module;
using bf::game::verification_report;
using bf::game::verify_game;

std::wstring own_path() {
    wchar_t buffer[1040];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 1040);
    return std::wstring(buffer, n);
}

class Verification : public ::testing::Test {
protected:
    // Each case starts from a view that knows no game.
    void SetUp() override { bf::game::set_game_module({}); }
    void TearDown() override { SetUp(); }
};

TEST_F(Verification, RecordsTheMainModuleAndAnswersASecondCallFromTheFirst) {
    const bf::game::verification_report r = verify_game(false, false);
    ASSERT_TRUE(r.verified);
    EXPECT_FALSE(r.is_server);
    EXPECT_EQ(r.base, GetModuleHandleW(nullptr));
    EXPECT_EQ(bf::game::game_base(), GetModuleHandleW(nullptr));
    EXPECT_FALSE(bf::game::game_module().translate);
    EXPECT_EQ(r.path, own_path());
    EXPECT_FALSE(r.sha_checked);
    EXPECT_TRUE(r.sha_ok);
    EXPECT_FALSE(r.signatures_checked);
    EXPECT_EQ(r.total, 194u);
    EXPECT_EQ(r.reason, "");

    // Checking again would fail on this program's digest; after a success nothing is checked again.
    const bf::game::verification_report again = verify_game(true, true);
    EXPECT_TRUE(again.verified);
    EXPECT_FALSE(again.sha_checked);
    // The checks themselves still fail here.
    EXPECT_FALSE(bf::game::verify_main_module(true, true).verified);
}

TEST_F(Verification, ADifferentDigestStopsBeforeTheSignatures) {
    const bf::game::verification_report r = bf::game::verify_main_module(true, true);
    bf::game::file_digest own = bf::game::hash_file_sha256(own_path().c_str());
    ASSERT_TRUE(own.ok);
    EXPECT_FALSE(r.verified);
    EXPECT_TRUE(r.sha_checked);
    EXPECT_FALSE(r.sha_ok);
    EXPECT_FALSE(r.signatures_checked);
    EXPECT_EQ(r.matched, 0u);
    EXPECT_EQ(r.total, 194u);
    EXPECT_EQ(r.reason, "SHA-256 does not match the mapping (running binary: " + own.text + ")");
    // The lookups know the module even though it did not match.
    EXPECT_EQ(bf::game::game_base(), GetModuleHandleW(nullptr));
}

TEST_F(Verification, SignaturesWithoutTheDigestFailAtTheFirstEntry) {
    const bf::game::verification_report r = bf::game::verify_main_module(false, true);
    EXPECT_FALSE(r.verified);
    EXPECT_FALSE(r.sha_checked);
    EXPECT_TRUE(r.sha_ok);
    EXPECT_TRUE(r.signatures_checked);
    EXPECT_FALSE(r.signatures_ok);
    EXPECT_EQ(r.matched, 0u);
    EXPECT_EQ(r.total, 194u);
    const bf::game::client_mapping_entry& first = bf::game::client_mapping[0];
    EXPECT_EQ(r.reason, "signature does not match: " + std::string(first.name, first.name_length));
}

}  // namespace
