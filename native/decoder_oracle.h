// Zydis as the reference for the decoder's differential test, and the comparison of the two.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace decoder_check {

// Counts of one run over a set of byte strings.
struct tally {
    std::uint64_t checked = 0;
    std::uint64_t accepted = 0;
    std::uint64_t failures = 0;
    std::string first_failures;  // the bytes and the reason of the first few
};

// Decodes bytes[0, n) with the decoder (the limit right after them, and at every shorter limit)
// and compares every accepted instruction with Zydis in its Intel and its AMD branch mode.
// Returns true when the decoder accepted the bytes.
bool check(const std::uint8_t* bytes, std::size_t n, tally& t);

std::string hex(const std::uint8_t* bytes, std::size_t n);

}  // namespace decoder_check
