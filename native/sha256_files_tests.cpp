// SHA-256 of real files against sha256sum, and the CPU check against the kernel's CPU flags.
#include "game/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bf::game::sha256;
using bf::game::sha256_path;
namespace fs = std::filesystem;

// One hasher takes the whole file in reads of at most 64 KiB, so larger files also test that its
// state carries over between update calls: 196625 bytes arrive as three full chunks and one of 17.
std::string hash_file(const fs::path& file, bf::game::sha256_path path) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return "cannot open";
    bf::game::sha256 h(path);
    std::vector<unsigned char> chunk(65536);
    std::size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), f)) != 0) h.update(chunk.data(), got);
    std::fclose(f);
    return bf::game::sha256_hex(h.finish());
}

// Gives back what the shell command wrote to standard output. A pipe that cannot be opened gives
// an empty string, so the caller judges by the text alone.
std::string run(const std::string& command) {
    std::string out;
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, p)) != 0) out.append(buf, got);
    pclose(p);
    return out;
}

TEST(Sha256Files, DigestsEqualSha256sum) {
    char dir_template[] = "/tmp/sha256_files_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const fs::path dir = dir_template;

    // Sizes at the padding boundaries, at the 64 KiB read size, and some not a multiple of 64.
    std::vector<fs::path> files;
    std::uint32_t x = 12345;
    // 55 bytes are the most that fit one 64-byte block with the 0x80 byte and the 8-byte length
    // (55 + 1 + 8 = 64); 56 push the padding into a second block.
    for (std::size_t size : {0, 1, 55, 56, 64, 65, 65536, 3 * 65536 + 17, 1000003}) {
        std::string name = "f";
        name += std::to_string(size);
        const fs::path file = dir / name;
        std::ofstream out(file, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i) {
            // The fixed seed gives the same bytes on every run. Bits 23 to 30 of the state are
            // kept, since the low bits of such a generator repeat after short periods.
            x = x * 1103515245u + 12345u;
            out.put(char(x >> 23));
        }
        files.push_back(file);
    }

    std::string command = "sha256sum";
    for (const auto& f : files) {
        command += ' ';
        command += f.string();
    }
    std::map<std::string, std::string> expected;  // path -> digest
    std::istringstream lines(run(command));
    // Each line is a digest, blanks and the path; splitting at white space works because the paths
    // made here contain none.
    for (std::string digest, name; lines >> digest >> name;) expected[name] = digest;
    ASSERT_EQ(expected.size(), files.size()) << "sha256sum did not answer for every file";

    for (const auto& f : files) {
        for (auto path : {bf::game::sha256_path::portable, bf::game::sha256_path::sha_ni}) {
            if (path == bf::game::sha256_path::sha_ni && !bf::game::sha256_ni_supported()) continue;
            EXPECT_EQ(hash_file(f, path), expected[f.string()]) << f << " on " << bf::game::sha256_path_name(path);
        }
    }
    fs::remove_all(dir);
}

// The kernel reads the same CPUID bits; its flags list is an independent check of ours, and of
// the path a hash takes when it is left to choose.
TEST(Sha256Files, CpuCheckAndTheAutomaticPathAgreeWithTheKernel) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    // rfind from position 0 can match at the start of the line alone. When the file runs out,
    // getline leaves line empty, which the skip below relies on.
    while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
    }
    if (line.empty()) GTEST_SKIP() << "no flags line in /proc/cpuinfo";
    std::istringstream words(line);
    bool sha = false, ssse3 = false, sse41 = false;
    for (std::string w; words >> w;) {
        sha |= w == "sha_ni";
        ssse3 |= w == "ssse3";
        sse41 |= w == "sse4_1";
    }
    const bool kernel_says = sha && ssse3 && sse41;
    EXPECT_EQ(bf::game::sha256_ni_supported(), kernel_says);
    EXPECT_EQ(bf::game::sha256().path(), kernel_says ? bf::game::sha256_path::sha_ni : bf::game::sha256_path::portable);
}

}  // namespace
