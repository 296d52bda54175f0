// SHA-256 compression on the x86 SHA extensions, and the CPU check that allows it.
// Only these functions are compiled for SHA/SSE4.1, so the rest of the program runs on any x64 CPU.
#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#include "game/sha256_constants.h"

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define SHA_NI_TARGET
#else
#include <cpuid.h>
#define SHA_NI_TARGET __attribute__((target("sha,sse4.1")))
#endif

namespace bf::game {

bool sha256_ni_cpu_check() {
    unsigned leaf1[4] = {}, leaf7[4] = {};
#if defined(_MSC_VER) && !defined(__clang__)
    int regs[4];
    __cpuid(regs, 0);
    const unsigned max_leaf = unsigned(regs[0]);
    __cpuidex(regs, 1, 0);
    for (int i = 0; i < 4; ++i) leaf1[i] = unsigned(regs[i]);
    if (max_leaf >= 7) {
        __cpuidex(regs, 7, 0);
        for (int i = 0; i < 4; ++i) leaf7[i] = unsigned(regs[i]);
    }
#else
    const unsigned max_leaf = __get_cpuid_max(0, nullptr);
    __cpuid_count(1, 0, leaf1[0], leaf1[1], leaf1[2], leaf1[3]);
    if (max_leaf >= 7) __cpuid_count(7, 0, leaf7[0], leaf7[1], leaf7[2], leaf7[3]);
#endif
    const bool ssse3 = leaf1[2] & (1u << 9);
    const bool sse41 = leaf1[2] & (1u << 19);
    const bool sha = leaf7[1] & (1u << 29);
    return ssse3 && sse41 && sha;
}

namespace {

using sha256_detail::round_constants;

}  // namespace

// The state is kept as the two halves the instructions work on: ABEF and CDGH.
SHA_NI_TARGET void sha256_compress_ni(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count) {
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    const __m128i* k = reinterpret_cast<const __m128i*>(round_constants);

    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);  // CDAB
    __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);  // EFGH
    __m128i abef = _mm_alignr_epi8(tmp, cdgh, 8);
    cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);

    for (; count != 0; --count, blocks += 64) {
        const __m128i abef_in = abef, cdgh_in = cdgh;
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks)), byte_swap);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16)), byte_swap);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 32)), byte_swap);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 48)), byte_swap);

        // Four rounds on message words W[4g..4g+3] held in m.
#define SHA_NI_ROUNDS(m, g)                                          \
    do {                                                             \
        __m128i wk = _mm_add_epi32(m, _mm_load_si128(k + (g)));      \
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);                \
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E)); \
    } while (0)
        // The next four schedule words from the previous sixteen: a replaces W[t-16..t-13].
#define SHA_NI_SCHEDULE(a, b, c, d) \
    (a = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(a, b), _mm_alignr_epi8(d, c, 4)), d))

        SHA_NI_ROUNDS(m0, 0);
        SHA_NI_ROUNDS(m1, 1);
        SHA_NI_ROUNDS(m2, 2);
        SHA_NI_ROUNDS(m3, 3);
        for (int g = 4; g < 16; g += 4) {
            SHA_NI_SCHEDULE(m0, m1, m2, m3);
            SHA_NI_ROUNDS(m0, g);
            SHA_NI_SCHEDULE(m1, m2, m3, m0);
            SHA_NI_ROUNDS(m1, g + 1);
            SHA_NI_SCHEDULE(m2, m3, m0, m1);
            SHA_NI_ROUNDS(m2, g + 2);
            SHA_NI_SCHEDULE(m3, m0, m1, m2);
            SHA_NI_ROUNDS(m3, g + 3);
        }
#undef SHA_NI_SCHEDULE
#undef SHA_NI_ROUNDS

        abef = _mm_add_epi32(abef, abef_in);
        cdgh = _mm_add_epi32(cdgh, cdgh_in);
    }

    tmp = _mm_shuffle_epi32(abef, 0x1B);     // FEBA
    cdgh = _mm_shuffle_epi32(cdgh, 0xB1);    // DCHG
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(tmp, cdgh, 0xF0));  // DCBA
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(cdgh, tmp, 8));  // HGFE
}

}  // namespace bf::game
