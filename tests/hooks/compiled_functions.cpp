// Real compiled functions to hook, as the compiler lays out their entries.
#include "compiled_functions.h"

// Three loops over plain integers whose results depend on their arguments alone, so calls before,
// during and after hooking can be compared; sums and products wrap modulo 2^64, and
// compiled_collatz gives 0 for 0 and 1.
std::uint64_t compiled_hash(std::uint64_t n) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint64_t i = 0; i < n; ++i) h = (h ^ i) * 1099511628211ull;
    return h;
}

std::uint64_t compiled_collatz(std::uint64_t x) {
    std::uint64_t steps = 0;
    while (x > 1) {
        x = (x & 1) ? 3 * x + 1 : x / 2;
        ++steps;
    }
    return steps;
}

std::uint64_t compiled_sum4(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
    std::uint64_t values[4] = {a, b, c, d};
    std::uint64_t total = 0;
    for (std::uint64_t v : values) total = total * 31 + v;
    return total;
}
