// SHA-256 (FIPS 180-4): buffering, padding and the portable compression function.
#include "game/sha256.h"
#include "game/sha256_constants.h"

#include <bit>
#include <cstring>

namespace bf::game {

// Defined in sha256_ni.cpp, which holds everything that needs the x86 SHA extensions.
void sha256_compress_ni(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);
bool sha256_ni_cpu_check();

namespace {

// Copied by reset() into state_ before each message; compression then updates the copy.
constexpr std::uint32_t initial_state[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

using sha256_detail::round_constants;

// Built from single bytes, so neither the alignment of the input nor the byte order of the machine
// matters.
inline std::uint32_t load_be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

inline void store_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

inline std::uint32_t big_sigma0(std::uint32_t x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
inline std::uint32_t big_sigma1(std::uint32_t x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
inline std::uint32_t small_sigma0(std::uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
inline std::uint32_t small_sigma1(std::uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }

// One round; the callers rotate the roles of the eight working variables instead of moving them.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, k, w)                         \
    do {                                                                   \
        std::uint32_t t1 = h + big_sigma1(e) + (g ^ (e & (f ^ g))) + k + w; \
        d += t1;                                                           \
        h = t1 + big_sigma0(a) + ((a & b) | (c & (a | b)));                \
    } while (0)

// Each line shifts the names by one place, so the value a round leaves in h is the next round's a.
// After eight rounds every name is back in its own role, which is why these groups can follow one
// another without any moves.
#define SHA256_EIGHT_ROUNDS(i, W)                                            \
    SHA256_ROUND(a, b, c, d, e, f, g, h, round_constants[i + 0], W(i + 0)); \
    SHA256_ROUND(h, a, b, c, d, e, f, g, round_constants[i + 1], W(i + 1)); \
    SHA256_ROUND(g, h, a, b, c, d, e, f, round_constants[i + 2], W(i + 2)); \
    SHA256_ROUND(f, g, h, a, b, c, d, e, round_constants[i + 3], W(i + 3)); \
    SHA256_ROUND(e, f, g, h, a, b, c, d, round_constants[i + 4], W(i + 4)); \
    SHA256_ROUND(d, e, f, g, h, a, b, c, round_constants[i + 5], W(i + 5)); \
    SHA256_ROUND(c, d, e, f, g, h, a, b, round_constants[i + 6], W(i + 6)); \
    SHA256_ROUND(b, c, d, e, f, g, h, a, round_constants[i + 7], W(i + 7))

// Works on count whole blocks of 64 bytes and changes only state; padding is left to finish(). The
// signature is the same as that of sha256_compress_ni, so that compress_ can point to either.
void compress_portable(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count) {
    for (; count != 0; --count, blocks += 64) {
        std::uint32_t w[16];
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

        // The message schedule lives in a ring of 16 words, each computed just before its round.
#define SHA256_LOAD(i) (w[i] = load_be32(blocks + 4 * (i)))
// On entry the slot still holds the word of 16 rounds earlier, which is the remaining term of the
// sum, hence +=. For i = 16: w[0] += small_sigma1(w[14]) + w[9] + small_sigma0(w[1]). Rounds must
// run in ascending order, since each overwrites a word that is no longer needed.
#define SHA256_NEXT(i)                                                                             \
    (w[(i) & 15] += small_sigma1(w[((i) - 2) & 15]) + w[((i) - 7) & 15] + small_sigma0(w[((i) - 15) & 15]))
        // The first 16 rounds take the block's own words and fill the ring for the later ones.
        SHA256_EIGHT_ROUNDS(0, SHA256_LOAD);
        SHA256_EIGHT_ROUNDS(8, SHA256_LOAD);
        SHA256_EIGHT_ROUNDS(16, SHA256_NEXT);
        SHA256_EIGHT_ROUNDS(24, SHA256_NEXT);
        SHA256_EIGHT_ROUNDS(32, SHA256_NEXT);
        SHA256_EIGHT_ROUNDS(40, SHA256_NEXT);
        SHA256_EIGHT_ROUNDS(48, SHA256_NEXT);
        SHA256_EIGHT_ROUNDS(56, SHA256_NEXT);
#undef SHA256_LOAD
#undef SHA256_NEXT

        // The block's result is added to the state it started from, and the next block continues
        // from the sum.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#undef SHA256_EIGHT_ROUNDS
#undef SHA256_ROUND

// CPUID does not change while the process runs: asked once, at load (at namespace scope, not a
// function-local static: see base/compat.h).
const bool ni_supported = sha256_ni_cpu_check();

}  // namespace

// A call from another file's static initializer that runs before ni_supported is set sees false,
// which leads to the portable path.
bool sha256_ni_supported() { return ni_supported; }

const char* sha256_path_name(sha256_path path) {
    switch (path) {
    case sha256_path::automatic: return "automatic";
    case sha256_path::portable: return "portable";
    case sha256_path::sha_ni: return "sha-ni";
    }
    return "unknown";
}

sha256::sha256(sha256_path path) {
    // Asking for sha_ni on a processor without it falls back to portable, and path_ records the
    // path really taken, never automatic.
    const bool ni = path != sha256_path::portable && sha256_ni_supported();
    path_ = ni ? sha256_path::sha_ni : sha256_path::portable;
    compress_ = ni ? &sha256_compress_ni : &compress_portable;
    reset();
}

void sha256::reset() {
    std::memcpy(state_, initial_state, sizeof state_);
    length_ = 0;
    buffered_ = 0;
}

// Between calls buffered_ stays below 64, because a full buffer is compressed at once. An update
// of 100 bytes on an empty buffer compresses one block and keeps 36; 30 more bytes fill it with
// 28, compress it and keep 2.
void sha256::update(const void* data, std::size_t n) {
    auto* in = static_cast<const std::uint8_t*>(data);
    length_ += n;
    if (buffered_ != 0) {
        const std::size_t take = n < 64 - buffered_ ? n : 64 - buffered_;
        std::memcpy(buffer_ + buffered_, in, take);
        buffered_ += take;
        in += take;
        n -= take;
        // The buffer is not full, so all the input went into it.
        if (buffered_ < 64) return;
        compress_(state_, buffer_, 1);
        buffered_ = 0;
    }
    // Whole blocks go straight from the caller's memory.
    if (n >= 64) {
        compress_(state_, in, n / 64);
        in += n & ~std::size_t(63);
        n &= 63;
    }
    if (n != 0) {
        // The buffer is empty here, either from the start or after the compression above, so the
        // rest goes to its front.
        std::memcpy(buffer_, in, n);
        buffered_ = n;
    }
}

sha256::digest sha256::finish() {
    // Taken from length_, which counts only the message; the padding goes straight into buffer_
    // and not through update().
    const std::uint64_t bits = length_ * 8;
    // A 1 bit, zeros up to 56 mod 64, then the message length in bits, big-endian.
    buffer_[buffered_++] = 0x80;
    // The length needs the last 8 bytes of a block. A message of 55 bytes has 56 with the 0x80 and
    // fits in one block; one of 56 bytes has 57, so this block is filled with zeros and the length
    // goes into another.
    if (buffered_ > 56) {
        std::memset(buffer_ + buffered_, 0, 64 - buffered_);
        compress_(state_, buffer_, 1);
        buffered_ = 0;
    }
    std::memset(buffer_ + buffered_, 0, 56 - buffered_);
    store_be32(buffer_ + 56, std::uint32_t(bits >> 32));
    store_be32(buffer_ + 60, std::uint32_t(bits));
    compress_(state_, buffer_, 1);

    digest out;
    for (int i = 0; i < 8; ++i) store_be32(out.data() + 4 * i, state_[i]);
    // Leaves the object ready for another message on the same path.
    reset();
    return out;
}

// High half of each byte first: 0x0a becomes "0a". The digits are lowercase, which matters because
// check_file compares digests as text.
std::string sha256_hex(const std::array<std::uint8_t, 32>& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(64, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 15];
    }
    return text;
}

}  // namespace bf::game
