#include "game/translation.h"

namespace bf::game {

std::optional<std::uint32_t> translate_rva(std::uint32_t rva) {
    std::size_t lo = 0;
    std::size_t hi = translation_record_count;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const translation_record& r = translation_table[mid];
        // Tested first, so the unsigned subtraction below cannot wrap.
        if (rva < r.client_start) {
            hi = mid;
        } else if (rva - r.client_start < r.length) {
            return rva - r.client_start + r.server_start;
        } else {
            lo = mid + 1;
        }
    }
    return std::nullopt;
}

}  // namespace bf::game
