// SHA-256 throughput inside a Windows process (under Wine): the SHA-NI path against the portable
// one, measured in the same run, on whole files read in 64 KiB pieces as the game verification
// reads them. Usage: bench_sha256.exe FILE...  (scripts/bench.sh compares with openssl natively.)
#include "game/sha256.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using bf::game::sha256_path;

// Returns the hex digest and stores the byte count in size. If the file can't be opened it returns
// an empty string and leaves size untouched, which main takes as unreadable.
std::string hash_file(const char* file, bf::game::sha256_path path, long long& size) {
    std::FILE* f = std::fopen(file, "rb");
    if (!f) return {};
    // Static, so the buffer is allocated and zeroed once, in main's untimed reference pass, and
    // not inside a timed run. It also makes the function unfit for concurrent calls.
    static std::vector<unsigned char> chunk(65536);
    bf::game::sha256 h(path);
    size = 0;
    std::size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), f)) != 0) {
        // The last piece is usually short: passing got keeps bytes left from the previous piece
        // out of the digest.
        h.update(chunk.data(), got);
        size += static_cast<long long>(got);
    }
    std::fclose(f);
    return bf::game::sha256_hex(h.finish());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    std::printf("sha256 (Windows, under Wine), best of several runs; ratio = sha-ni / portable throughput\n");
    if (!bf::game::sha256_ni_supported()) std::printf("this CPU has no SHA extensions: portable only\n");
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        long long size = 0;
        // This untimed pass sets the digest that later runs must match, fills size, and brings the
        // file into the system's cache before timing starts.
        const std::string reference = hash_file(argv[i], bf::game::sha256_path::portable, size);
        if (reference.empty()) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        const double mb = double(size) / 1e6;
        // The limit is 67,108,864 bytes: a larger file gets 3 runs per path, one of exactly that
        // size still gets 10.
        const int runs = size > (64 << 20) ? 3 : 10;
        std::printf("%s (%.1f MB)\n", argv[i], mb);
        double portable_seconds = 0;
        // Portable must come first, because the sha-ni line divides portable_seconds by its own
        // best time.
        for (auto path : {bf::game::sha256_path::portable, bf::game::sha256_path::sha_ni}) {
            if (path == bf::game::sha256_path::sha_ni && !bf::game::sha256_ni_supported()) continue;
            double best = 1e30;
            for (int r = 0; r < runs; ++r) {
                const auto start = std::chrono::steady_clock::now();
                // The time covers opening and reading as well as hashing. A mismatch is only
                // counted, so the remaining runs still print and the exit code becomes 1.
                if (hash_file(argv[i], path, size) != reference) ++failures;
                const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (t < best) best = t;
            }
            if (path == bf::game::sha256_path::portable) {
                portable_seconds = best;
                std::printf("  %-9s %9.2f ms %8.0f MB/s  baseline\n", "portable", best * 1e3, mb / best);
            } else {
                // Both paths hash the same bytes, so the time ratio equals the throughput ratio:
                // 200 ms portable against 50 ms gives 4.00.
                std::printf("  %-9s %9.2f ms %8.0f MB/s  ratio %.2f\n", "sha-ni", best * 1e3, mb / best,
                            portable_seconds / best);
            }
        }
    }
    if (failures) std::printf("the two paths gave different digests\n");
    return failures == 0 ? 0 : 1;
}
