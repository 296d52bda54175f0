#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/verify.h"

namespace {

using bf::game::match_signature;
using bf::game::parse_signature;
using bf::game::signature_pattern;

std::string tokens(int count, const char* token = "CC") {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i) text += ' ';
        text += token;
    }
    return text;
}

TEST(ParseSignature, ReadsBytesAndWildcards) {
    struct row {
        std::string text;
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint8_t> mask;
    };
    const row rows[] = {
        {"48 89 5C 24 10", {0x48, 0x89, 0x5C, 0x24, 0x10}, {1, 1, 1, 1, 1}},
        {"e8 ?? ?? ?? ?? 48 8b", {0xE8, 0, 0, 0, 0, 0x48, 0x8B}, {1, 0, 0, 0, 0, 1, 1}},
        {"? Ab ?", {0, 0xAB, 0}, {0, 1, 0}},
        // "??" is one token, so three question marks are two wildcards; tokens need no blank.
        {"???", {0, 0}, {0, 0}},
        {"??5c4D", {0, 0x5C, 0x4D}, {0, 1, 1}},
        {" \t\r\n\v\f00\tff\n", {0x00, 0xFF}, {1, 1}},
        {tokens(64), std::vector<std::uint8_t>(64, 0xCC), std::vector<std::uint8_t>(64, 1)},
        {tokens(64, "??"), std::vector<std::uint8_t>(64, 0), std::vector<std::uint8_t>(64, 0)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        std::optional<bf::game::signature_pattern> pattern = bf::game::parse_signature(r.text);
        ASSERT_TRUE(pattern.has_value());
        EXPECT_EQ(pattern->bytes, r.bytes);
        EXPECT_EQ(pattern->mask, r.mask);
    }
}

TEST(ParseSignature, RefusesMalformedText) {
    const std::string rows[] = {
        "",             // no token
        " \t\n ",       // still none
        "4",            // a single digit
        "48 8",         // odd digits at the end
        "488",          // ... also without a blank
        "4 8",          // a digit, then a blank inside the token
        "48 G0",        // a letter beyond F
        "48 4g",
        "4?",           // a wildcard inside a byte token
        "?8",           // a wildcard, then a single digit left
        "48,89",        // not a separator
        tokens(65),     // one token too many
        tokens(65, "??"),
        tokens(64) + " 0",
    };
    for (const std::string& text : rows) {
        EXPECT_FALSE(bf::game::parse_signature(text).has_value()) << '"' << text << '"';
    }
}

TEST(MatchSignature, ComparesOnlyWhereTheMaskSays) {
    const bf::game::signature_pattern pattern = *parse_signature("40 53 E8 ?? ?? 48");
    const unsigned char code[] = {0x40, 0x53, 0xE8, 0x7B, 0x91, 0x48};
    const unsigned char other_call[] = {0x40, 0x53, 0xE8, 0xF0, 0x0E, 0x48};
    const unsigned char wrong_fixed[] = {0x40, 0x53, 0xE9, 0x7B, 0x91, 0x48};
    const unsigned char wrong_last[] = {0x40, 0x53, 0xE8, 0x7B, 0x91, 0x49};

    EXPECT_TRUE(bf::game::match_signature(pattern, code, sizeof code));
    EXPECT_TRUE(bf::game::match_signature(pattern, other_call, sizeof other_call));
    EXPECT_FALSE(bf::game::match_signature(pattern, wrong_fixed, sizeof wrong_fixed));
    EXPECT_FALSE(bf::game::match_signature(pattern, wrong_last, sizeof wrong_last));
    // Fewer bytes available than the pattern holds, or no address at all.
    EXPECT_FALSE(bf::game::match_signature(pattern, code, sizeof code - 1));
    EXPECT_FALSE(bf::game::match_signature(pattern, nullptr, 64));
    EXPECT_TRUE(bf::game::match_signature(bf::game::signature_pattern{}, code, 0));
}

}  // namespace
