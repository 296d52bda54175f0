// A PE32+ executable read from disk: its bytes and its section table, and its code read at an RVA
// the way the loader lays the sections out, without loading it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/signature_pass.h"

namespace bf::check {

class progress;

struct pe_section {
    std::string name;           // up to 8 characters
    std::uint32_t rva = 0;
    std::uint32_t mapped = 0;   // bytes of raw data that the loader puts at rva
    std::uint32_t file_offset = 0;
    bool code = false;          // holds code or is executable
};

struct pe_file {
    std::vector<std::uint8_t> bytes;
    std::vector<pe_section> sections;
    std::uint16_t machine = 0;          // of the file header: 0x8664 for x64
    std::uint16_t characteristics = 0;  // of the file header: a DLL, an executable image
};

enum class pe_error { none, missing, folder, unreadable, not_pe32plus, truncated };

struct [[nodiscard]] pe_result {
    pe_error error = pe_error::none;
    std::string text;  // what is wrong, for the message; empty when error is none
    pe_file file;
};

// The file at path, read whole, and its headers; shown is told how far the reading is.
pe_result read_pe_file(const std::wstring& path, progress* shown = nullptr);
// The headers of bytes already read (the whole file).
pe_result parse_pe_file(std::vector<std::uint8_t> bytes);

// Copies length bytes found at rva into out; false when any of them lies in no section's raw data.
bool read_at_rva(const pe_file& file, std::uint32_t rva, std::uint8_t* out, std::size_t length);
// The signature pass's view of the file (the file must outlive it).
game::code_reader file_code(const pe_file& file);

}  // namespace bf::check
