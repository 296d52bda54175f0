// poke RVA BYTES: changes game bytes at a client RVA before any mod is loaded (a modified game).
#include "driver.h"
#include "memory/memory.h"

namespace standin {

void poke_command(driver_state& state, const std::string& args) {
    std::vector<std::string> words = split_words(args);
    std::uint64_t rva = 0;
    std::vector<unsigned char> bytes;
    bool ok = words.size() >= 2 && parse_hex(words[0], rva) && rva <= 0xffffffffu;
    for (std::size_t i = 1; ok && i < words.size(); ++i) {
        std::uint64_t value = 0;
        // Exactly two digits keep the value within 0xff, so the cast below loses nothing. The word
        // "0x" has the right length but parse_hex refuses it. A bad word ends the loop, and its
        // pushed byte is dropped with the usage error.
        ok = words[i].size() == 2 && parse_hex(words[i], value);
        bytes.push_back(static_cast<unsigned char>(value));
    }
    if (!ok) {
        emit_error("usage: poke RVA BYTES (hex RVA, bytes as hex pairs)");
        return;
    }
    const std::string where = hex_rva(static_cast<std::uint32_t>(rva));
    if (state.any_mod_loaded) {
        emit_error("poke " + where + ": only before any mod is loaded");
        return;
    }
    std::string why;
    // The whole range is checked before the first byte is written, so a poke that would run past
    // the image's end changes nothing.
    unsigned char* target = game_bytes(static_cast<std::uint32_t>(rva), bytes.size(), why);
    if (!target) {
        emit_error("poke " + where + ": " + why);
        return;
    }
    if (!bf::memory::write_code(target, bytes.data(), bytes.size())) {
        emit_error("poke " + where + ": protection cannot be changed");
        return;
    }
    emit("poke " + where + " ok");
}

}  // namespace standin
