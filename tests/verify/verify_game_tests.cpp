// The verification run inside this test program, whose main module is not the game: what it
// records about the main module, and how each check fails on it.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "game/mapping.h"
#include "game/verify.h"

namespace {

using bf::mod::game_module;
using bf::mod::get_verification_report;
using bf::mod::verification_report;
using bf::mod::verify_game;

std::wstring own_path() {
    wchar_t buffer[1040];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 1040);
    return std::wstring(buffer, n);
}

class verification : public ::testing::Test {
protected:
    // Each case starts from a record that has not been verified.
    void SetUp() override {
        bf::mod::game_module_record& m = game_module();
        m.verified = false;
        m.lookup_base = nullptr;
        m.translate = false;
    }
    void TearDown() override { SetUp(); }
};

TEST_F(verification, records_the_main_module_and_answers_a_second_call_from_the_first) {
    ASSERT_TRUE(verify_game(game_module(), false, false));
    verification_report r = get_verification_report(game_module());
    EXPECT_TRUE(r.verified);
    EXPECT_FALSE(r.is_server);
    EXPECT_EQ(r.base, GetModuleHandleW(nullptr));
    EXPECT_EQ(bf::mod::game_base(), GetModuleHandleW(nullptr));
    EXPECT_FALSE(game_module().translate);
    EXPECT_EQ(r.path, own_path());
    EXPECT_FALSE(r.sha_checked);
    EXPECT_TRUE(r.sha_ok);
    EXPECT_FALSE(r.signatures_checked);
    EXPECT_EQ(r.total, 194u);
    EXPECT_EQ(r.reason, "");

    // Checking again would fail on this program's digest; a verified record is not checked again.
    EXPECT_TRUE(verify_game(game_module(), true, true));
    EXPECT_FALSE(get_verification_report(game_module()).sha_checked);
}

TEST_F(verification, a_different_digest_stops_before_the_signatures) {
    EXPECT_FALSE(verify_game(game_module(), true, true));
    verification_report r = get_verification_report(game_module());
    bf::mod::file_digest own = bf::mod::hash_file_sha256(own_path().c_str());
    ASSERT_TRUE(own.ok);
    EXPECT_FALSE(r.verified);
    EXPECT_TRUE(r.sha_checked);
    EXPECT_FALSE(r.sha_ok);
    EXPECT_FALSE(r.signatures_checked);
    EXPECT_EQ(r.matched, 0u);
    EXPECT_EQ(r.total, 194u);
    EXPECT_EQ(r.reason, "SHA-256 does not match the mapping (running binary: " + own.text + ")");
    // The lookups know the module even though it did not match.
    EXPECT_EQ(bf::mod::game_base(), GetModuleHandleW(nullptr));
}

TEST_F(verification, signatures_without_the_digest_fail_at_the_first_entry) {
    // A failed digest check first: the next verification starts from a clean outcome.
    EXPECT_FALSE(verify_game(game_module(), true, false));
    EXPECT_FALSE(verify_game(game_module(), false, true));
    verification_report r = get_verification_report(game_module());
    EXPECT_FALSE(r.sha_checked);
    EXPECT_TRUE(r.sha_ok);
    EXPECT_TRUE(r.signatures_checked);
    EXPECT_FALSE(r.signatures_ok);
    EXPECT_EQ(r.matched, 0u);
    EXPECT_EQ(r.total, 194u);
    const bf::mod::client_mapping_entry& first = bf::mod::client_mapping[0];
    EXPECT_EQ(r.reason, "signature does not match: " + std::string(first.name, first.name_length));
}

}  // namespace
