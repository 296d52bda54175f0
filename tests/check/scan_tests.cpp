// The search for a signature in the code of a small PE32+ file: found with its wildcards wherever
// the loader puts code, and nowhere else.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "check/pe_file.h"
#include "check/scan.h"
#include "game/verify.h"
#include "tiny_pe.h"

namespace {

std::uint8_t zero(std::uint32_t) { return 0; }

TEST(Scan, FindsEveryPlaceInTheCodeThatTheLoaderMaps) {
    const std::vector<bf::test::tiny_section> sections = {
        {".text", 0x1000, 0x180, 0x200, true},
        {".data", 0x2000, 0x100, 0x100, false},
        {".a", 0x3000, 0x10, 0x10, true},
        {".b", 0x3010, 0x10, 0x10, true},
    };
    bf::test::tiny_pe pe = bf::test::make_tiny_pe(sections, zero);
    // The first token is a wildcard: candidates are found by the second.
    const auto pattern = bf::game::parse_signature("?? 5A A5 ?? 0F");
    ASSERT_TRUE(pattern);
    const std::uint8_t occurrence[] = {0x11, 0x5A, 0xA5, 0x22, 0x0F};
    const std::uint8_t near_miss[] = {0x11, 0x5A, 0xA5, 0x22, 0x0E};
    auto put = [&](std::size_t section, std::uint32_t rva, const std::uint8_t* bytes) {
        std::memcpy(pe.bytes.data() + pe.raw_offsets[section] + (rva - sections[section].rva), bytes, 5);
    };
    put(0, 0x1000, occurrence);   // the first byte of a section
    put(0, 0x1040, near_miss);    // a fixed byte differs
    put(0, 0x1050, occurrence);
    put(0, 0x117b, occurrence);   // ends on the last byte that the loader maps
    put(0, 0x1190, occurrence);   // raw data that is not mapped
    put(1, 0x2010, occurrence);   // a section that is no code
    put(2, 0x3000, occurrence);
    // Across .a and .b, which follow each other by RVA: a match stays inside its section.
    std::memcpy(pe.bytes.data() + pe.raw_offsets[2] + 0xd, occurrence, 3);
    std::memcpy(pe.bytes.data() + pe.raw_offsets[3], occurrence + 3, 2);

    const bf::check::pe_result parsed = bf::check::parse_pe_file(pe.bytes);
    ASSERT_EQ(parsed.error, bf::check::pe_error::none) << parsed.text;
    EXPECT_EQ(bf::check::find_signature(parsed.file, *pattern),
              (std::vector<std::uint32_t>{0x1000, 0x1050, 0x117b, 0x3000}));

    const auto absent = bf::game::parse_signature("5A A5 11");
    ASSERT_TRUE(absent);
    EXPECT_TRUE(bf::check::find_signature(parsed.file, *absent).empty());
}

}  // namespace
