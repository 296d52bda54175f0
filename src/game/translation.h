// Client-to-server RVA translation of the one game build (portable, no Windows headers).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

namespace bf::game {

struct translation_record {
    std::uint32_t client_start;
    std::uint32_t server_start;
    std::uint32_t length;
};
static_assert(sizeof(translation_record) == 12);

inline constexpr std::size_t translation_record_count = 23770;
extern const translation_record translation_table[translation_record_count];

// The server RVA of a client RVA, or nothing when no record covers it.
std::optional<std::uint32_t> translate_rva(std::uint32_t client_rva);

}  // namespace bf::game
