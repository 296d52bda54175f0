#include "game/signature_pass.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "game/verify.h"
#include "memory/memory.h"

namespace bf::game {

namespace {

// parse_signature refuses patterns above 64 bytes, so the stack buffer in check_entry holds
// whatever it returns.
constexpr std::size_t longest_signature = 64;

bool read_memory(const void* base, std::uint32_t rva, std::uint8_t* out, std::size_t length) {
    const auto* at = static_cast<const unsigned char*>(base) + rva;
    if (!memory::memory_readable(at, length)) return false;
    std::memcpy(out, at, length);
    return true;
}

}  // namespace

code_reader memory_code(const void* base) { return {base, read_memory}; }

entry_outcome check_entry(const server_mapping_entry& entry, const code_reader& code) {
    std::optional<signature_pattern> pattern =
        parse_signature(std::string_view(entry.signature, entry.signature_length));
    if (!pattern) return entry_outcome::malformed;
    std::uint8_t bytes[longest_signature];
    const std::size_t length = pattern->bytes.size();
    if (!code.read(code.context, entry_rva(entry.rva_size), bytes, length)) return entry_outcome::unreadable;
    return match_signature(*pattern, bytes, length) ? entry_outcome::matches : entry_outcome::differs;
}

std::size_t match_signatures(const mapping_part& part, const code_reader& code) {
    std::size_t matched = 0;
    // The bound is tested first, so no entry is fetched at index part.count.
    while (matched < part.count && check_entry(mapping_entry_at(part, matched), code) == entry_outcome::matches)
        ++matched;
    return matched;
}

std::size_t match_signatures(const void* base, const mapping_part& part) {
    return match_signatures(part, memory_code(base));
}

}  // namespace bf::game
