#include "check/scan.h"

#include <algorithm>
#include <cstring>

namespace bf::check {

std::vector<std::uint32_t> find_signature(const pe_file& file, const game::signature_pattern& pattern) {
    std::vector<std::uint32_t> found;
    const std::size_t length = pattern.bytes.size();
    // Candidates come from the first byte that must match; a pattern of wildcards only matches anywhere.
    const std::size_t anchor = static_cast<std::size_t>(
        std::find(pattern.mask.begin(), pattern.mask.end(), std::uint8_t{1}) - pattern.mask.begin());
    for (const pe_section& section : file.sections) {
        if (!section.code || section.mapped < length) continue;
        const std::uint8_t* code = file.bytes.data() + section.file_offset;
        const std::size_t last = section.mapped - length;  // the last start that leaves room for the pattern
        std::size_t start = 0;
        while (start <= last) {
            if (anchor < length) {
                const void* hit = std::memchr(code + start + anchor, pattern.bytes[anchor], last - start + 1);
                if (hit == nullptr) break;
                start = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - code) - anchor;
            }
            if (game::match_signature(pattern, code + start, length))
                found.push_back(section.rva + static_cast<std::uint32_t>(start));
            ++start;
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace bf::check
