// SHA-256 (FIPS 180-4): a portable compression function and one on the x86 SHA extensions,
// chosen at run time. Portable code, no Windows headers; nothing is allocated while hashing.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace bf::game {

// Which compression function a hash uses. `automatic` takes the SHA-NI one when the CPU has
// SHA, SSSE3 and SSE4.1, the portable one otherwise. Tests and benchmarks force one of them.
enum class sha256_path { automatic, portable, sha_ni };

// True when this CPU can run the SHA-NI path.
bool sha256_ni_supported();

// "portable" or "sha-ni".
const char* sha256_path_name(sha256_path path);

struct sha256 {
    using digest = std::array<std::uint8_t, 32>;

    // Asking for `sha_ni` on a CPU without it gives the portable path; path() tells which runs.
    explicit sha256(sha256_path path = sha256_path::automatic);

    void update(const void* data, std::size_t n);
    // The digest of everything fed so far; the object then starts over as if new.
    digest finish();

    sha256_path path() const { return path_; }

    using compress_fn = void (*)(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);

private:
    void reset();

    std::uint32_t state_[8];
    std::uint64_t length_;  // bytes fed so far
    std::uint8_t buffer_[64];
    std::size_t buffered_;
    sha256_path path_;
    compress_fn compress_;
};

// The digest as 64 lower-case hexadecimal characters, two per byte in byte order.
std::string sha256_hex(const std::array<std::uint8_t, 32>& digest);

}  // namespace bf::game
