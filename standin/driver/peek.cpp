// peek RVA COUNT: the game bytes at a client RVA, as lower-case hex pairs.
#include "driver.h"

namespace standin {

// The usage text below repeats this number; change both together.
constexpr std::uint64_t peek_limit = 4096;

void peek_command(driver_state&, const std::string& args) {
    std::vector<std::string> words = split_words(args);
    std::uint64_t rva = 0, count = 0;
    // parse_hex accepts 64-bit values, so the range is tested here, before the casts to 32 bits
    // below could drop high bits.
    if (words.size() != 2 || !parse_hex(words[0], rva) || rva > 0xffffffffu || !parse_decimal(words[1], count) ||
        count == 0 || count > peek_limit) {
        emit_error("usage: peek RVA COUNT (hex RVA, COUNT 1 to 4096)");
        return;
    }
    std::string why;
    const unsigned char* bytes = game_bytes(static_cast<std::uint32_t>(rva), count, why);
    if (!bytes) {
        emit_error("peek " + hex_rva(static_cast<std::uint32_t>(rva)) + ": " + why);
        return;
    }
    static const char digits[] = "0123456789abcdef";
    std::string line = "peek " + hex_rva(static_cast<std::uint32_t>(rva)) + " ";
    // The high half of each byte comes first, with a blank between pairs: 0x4c and 0x8b print as
    // "4c 8b".
    for (std::uint64_t i = 0; i < count; ++i) {
        if (i) line += ' ';
        line += digits[bytes[i] >> 4];
        line += digits[bytes[i] & 15];
    }
    emit(line);
}

}  // namespace standin
