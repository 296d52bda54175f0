// The signature pass of the verification: each mapping entry's signature against the game's code,
// read through a code reader, so that the running game (its image in memory) and the offline check
// (the executable's file) walk the entries the same way.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/mapping.h"

namespace bf::game {

// Where the pass reads the game's code: `read` copies `length` bytes (at most 64) found at an RVA
// of the part's own executable into `out`, or returns false when any of them cannot be read there.
struct code_reader {
    const void* context;
    bool (*read)(const void* context, std::uint32_t rva, std::uint8_t* out, std::size_t length);
};

// The image in memory at base, readable where memory_readable says so.
code_reader memory_code(const void* base);

enum class entry_outcome { matches, malformed, unreadable, differs };

// One entry at its own RVA: its signature text parsed, the bytes read, the unmasked ones compared.
[[nodiscard]] entry_outcome check_entry(const server_mapping_entry& entry, const code_reader& code);

// Walks the part's entries in order and returns how many matched before the first that does not;
// part.count when all of them match.
[[nodiscard]] std::size_t match_signatures(const mapping_part& part, const code_reader& code);
// The same over the image mapped at base.
[[nodiscard]] std::size_t match_signatures(const void* base, const mapping_part& part);

}  // namespace bf::game
