// The reach of a signed 32-bit displacement in x86-64 code (relative jumps and calls,
// RIP-relative operands): what every place that writes or checks one uses.
#pragma once
#include <cstdint>
#include <optional>

namespace bf::memory {

constexpr bool fits_rel32(std::int64_t distance) { return distance >= INT32_MIN && distance <= INT32_MAX; }

// The displacement that an instruction ending at `next` needs to reach `target`, when one fits.
inline std::optional<std::int32_t> rel32(const void* next, const void* target) {
    const auto distance = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(target) -
                                                    reinterpret_cast<std::uintptr_t>(next));
    if (!fits_rel32(distance)) return std::nullopt;
    return static_cast<std::int32_t>(distance);
}

}  // namespace bf::memory
