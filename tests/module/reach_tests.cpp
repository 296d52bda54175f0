// The reach of a 32-bit displacement: the whole signed range and nothing beyond it, counted from
// the end of the instruction.
#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "memory/reach.h"

namespace {

using bf::memory::fits_rel32;
using bf::memory::rel32;

TEST(Reach, TheWholeSignedRangeAndNothingBeyond) {
    struct row {
        std::int64_t distance;
        bool fits;
    };
    // The two large distances catch a check made after narrowing: the low 32 bits of 0x7FFFFFFF00
    // read as -256 and those of its negative as 256, and both would seem to fit.
    const row rows[] = {
        {0, true},
        {INT32_MAX, true},
        {std::int64_t{INT32_MAX} + 1, false},
        {INT32_MIN, true},
        {std::int64_t{INT32_MIN} - 1, false},
        {0x7FFFFFFF00LL, false},
        {-0x7FFFFFFF00LL, false},
    };
    for (const row& r : rows) EXPECT_EQ(bf::memory::fits_rel32(r.distance), r.fits) << r.distance;
}

TEST(Reach, DisplacementCountsFromTheEndOfTheInstruction) {
    // Stands for the address after the instruction, such as a five-byte one at 0x140001000.
    const std::uintptr_t next = 0x140001005;
    auto at = [](std::uintptr_t a) { return reinterpret_cast<const void*>(a); };
    EXPECT_EQ(bf::memory::rel32(at(next), at(next + 0x10)), std::optional<std::int32_t>(0x10));
    EXPECT_EQ(bf::memory::rel32(at(next), at(next - 0x10)), std::optional<std::int32_t>(-0x10));
    EXPECT_EQ(bf::memory::rel32(at(next), at(next + INT32_MAX)), std::optional<std::int32_t>(INT32_MAX));
    EXPECT_EQ(bf::memory::rel32(at(next), at(next + INT32_MAX + 1)), std::nullopt);
    // The range is not symmetric: 0x80000000 bytes back still fits, while the same distance
    // forward, tested just above, does not.
    EXPECT_EQ(bf::memory::rel32(at(next), at(next - 0x80000000ull)), std::optional<std::int32_t>(INT32_MIN));
    EXPECT_EQ(bf::memory::rel32(at(next), at(next - 0x80000001ull)), std::nullopt);
}

}  // namespace
