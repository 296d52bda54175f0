// A small PE32+ file made in memory for the tests of the file reader and the scan: headers in the
// first 0x200 bytes, then each section's raw data at its own multiple of 0x100, so that sections
// next to each other by RVA are apart in the file.
#pragma once
#include <cstdint>
#include <vector>

namespace bf::test {

struct tiny_section {
    const char* name;
    std::uint32_t rva;
    std::uint32_t virtual_size;
    std::uint32_t raw_size;
    bool code;
};

struct tiny_pe {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> raw_offsets;  // of each section, in order
};

// Raw data filled with fill(file offset).
tiny_pe make_tiny_pe(const std::vector<tiny_section>& sections, std::uint8_t (*fill)(std::uint32_t offset));

}  // namespace bf::test
