// The decoder against Zydis: every form of the opcode table under prefix combinations and
// ModRM/SIB forms, random byte strings, and the entries of real compiled functions (the exports
// and unwind-table functions of Wine's PE libraries).
#include "decoder_oracle.h"

#include "patch/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using decoder_check::check;
using decoder_check::tally;

// The accepted count shows whether a run tested much: refused strings are not held against the
// decoder, so zero disagreements mean little when few were accepted.
void report(const char* what, const tally& t) {
    std::printf("%s: %llu checked, %llu accepted, %llu disagreements\n", what,
                static_cast<unsigned long long>(t.checked), static_cast<unsigned long long>(t.accepted),
                static_cast<unsigned long long>(t.failures));
}

// Prefix sequences, including orders the processor treats differently from the plain rules.
const std::vector<std::vector<std::uint8_t>> prefix_sets = {
    {}, {0x66}, {0x67}, {0xF0}, {0xF2}, {0xF3}, {0x2E}, {0x3E}, {0x26}, {0x36}, {0x64}, {0x65},
    {0x40}, {0x41}, {0x44}, {0x48}, {0x49}, {0x4C}, {0x4F},
    {0x66, 0x48}, {0x48, 0x66}, {0x66, 0x41}, {0xF3, 0x48}, {0xF2, 0x48}, {0xF0, 0x48}, {0x48, 0xF0},
    {0xF0, 0x66}, {0x66, 0xF2}, {0xF2, 0x66}, {0x66, 0xF3}, {0xF3, 0x66}, {0xF2, 0xF3}, {0xF3, 0xF2},
    {0x66, 0x67}, {0x67, 0x48}, {0x2E, 0x48}, {0x3E, 0x66}, {0xF0, 0xF2}, {0xF0, 0xF3},
    {0x40, 0x48}, {0x48, 0x40}, {0x65, 0x48}, {0x66, 0x66, 0x48},
    {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66},
};

// Displacement and immediate bytes after the ModRM part; also the third opcode byte of 0F 38/3A.
constexpr std::uint8_t tail[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80,
                                 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0};
// With mod 0, base 5 (0x25, 0x5D, 0xE5) means a 32-bit displacement in place of a base register,
// so the length depends on ModRM and SIB together. 0x24 and 0x64 have base 4 and an index field of
// 4, which means no index unless a REX prefix extends it.
constexpr std::uint8_t sib_forms[] = {0x24, 0x25, 0x5D, 0xE5, 0x64};

// Map 0 puts the opcode first, map 1 puts 0F before it. For one opcode and prefix set, 24 of the
// 256 ModRM values take a SIB byte and run five times, the other 232 once: 352 strings.
TEST(DecoderDifferential, OpcodeTableWithPrefixesAndModrmForms) {
    tally t;
    std::vector<std::uint8_t> bytes;
    for (int map = 0; map < 2; ++map)
        for (int op = 0; op < 256; ++op)
            for (const auto& prefixes : prefix_sets)
                for (int modrm = 0; modrm < 256; ++modrm) {
                    // A SIB byte follows when rm is 4 and the operand is in memory: 0x44 (mod 1)
                    // has one, 0xC4 (mod 3, a register) has none.
                    const bool with_sib = (modrm & 7) == 4 && (modrm >> 6) != 3;
                    for (std::uint8_t sib : sib_forms) {
                        bytes = prefixes;
                        if (map == 1) bytes.push_back(0x0F);
                        bytes.push_back(static_cast<std::uint8_t>(op));
                        bytes.push_back(static_cast<std::uint8_t>(modrm));
                        if (with_sib) bytes.push_back(sib);
                        // The 15 tail bytes alone match the longest x86 instruction, so no string
                        // here is refused for running out of bytes.
                        bytes.insert(bytes.end(), std::begin(tail), std::end(tail));
                        check(bytes.data(), bytes.size(), t);
                        // Without a SIB byte the other rounds would repeat the same string.
                        if (!with_sib) break;
                    }
                }
    report("opcode table", t);
    EXPECT_EQ(t.failures, 0u) << t.first_failures;
}

// An unset or empty variable gives one million strings of each kind.
std::uint64_t random_count() {
    const char* text = std::getenv("LONGREACH_DECODER_RANDOM");
    if (text && *text) return std::strtoull(text, nullptr, 10);
    return 1000000;
}

TEST(DecoderDifferential, RandomByteStrings) {
    // A fixed seed, so that a failure repeats; LONGREACH_DECODER_RANDOM=N runs N strings of each
    // kind (LONGREACH_DECODER_SEED changes the seed).
    std::uint64_t seed = 0x6C6F6E6772656163ULL;
    // Base 0 lets the seed be written in decimal or, with 0x, in hexadecimal; the count above is
    // read as decimal.
    if (const char* s = std::getenv("LONGREACH_DECODER_SEED")) seed = std::strtoull(s, nullptr, 0);
    std::mt19937_64 random(seed);
    constexpr std::uint8_t prefix_bytes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67,
                                             0xF0, 0xF2, 0xF3, 0x40, 0x41, 0x48, 0x4C, 0x0F};
    const std::uint64_t count = random_count();
    tally plain, prefixed;
    std::uint8_t bytes[16];
    for (std::uint64_t i = 0; i < count; ++i) {
        // Each round draws a, b and then c from one generator. Another draw or another order
        // changes the strings a given seed stands for.
        const std::uint64_t a = random(), b = random();
        std::memcpy(bytes, &a, 8);
        std::memcpy(bytes + 8, &b, 8);
        check(bytes, sizeof bytes, plain);
        // The same string behind up to four prefix bytes (0F stands in for a second map).
        const std::uint64_t c = random();
        // The low two bits give 1 to 4 prefixes, and each four bits from bit 8 up pick one. With c
        // = 0x6A01, n is 2 and the picks are 10 and 6, so F3 66 goes in front.
        const int n = static_cast<int>(c & 3) + 1;
        std::uint8_t with_prefixes[20];
        for (int k = 0; k < n; ++k) with_prefixes[k] = prefix_bytes[(c >> (8 + 4 * k)) & 15];
        std::memcpy(with_prefixes + n, bytes, 16);
        check(with_prefixes, 16 + n, prefixed);
    }
    report("random", plain);
    report("random behind prefixes", prefixed);
    EXPECT_EQ(plain.failures, 0u) << plain.first_failures;
    EXPECT_EQ(prefixed.failures, 0u) << prefixed.first_failures;
}

struct entry_bytes {
    std::vector<std::vector<std::uint8_t>> entries;  // up to 64 bytes from each function start
    std::size_t exports = 0;                           // how many of them are exports
};

// The entries of the exported functions of a PE32+ file, then those of every other function
// that has unwind data.
entry_bytes function_entries(const std::string& path) {
    // A file that fails one of the header checks returns empty, and the caller skips it.
    entry_bytes out;
    auto& entries = out.entries;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reads past the end of the file give 0, so a cut-off header fails a signature check or yields
    // an empty table instead of an out-of-range access.
    auto u16 = [&](std::size_t o) -> std::uint32_t { return o + 2 <= f.size() ? f[o] | f[o + 1] << 8 : 0; };
    auto u32 = [&](std::size_t o) -> std::uint32_t {
        return o + 4 <= f.size() ? u16(o) | u16(o + 2) << 16 : 0;
    };
    if (u16(0) != 0x5A4D) return out;
    const std::size_t pe = u32(0x3C);
    if (u32(pe) != 0x00004550) return out;
    const std::size_t sections_count = u16(pe + 6);
    const std::size_t optional = pe + 24;
    // The directory offsets below hold only for the PE32+ layout; PE32 places them elsewhere.
    if (u16(optional) != 0x20B) return out;
    // The data directories start at 112 and take 8 bytes each: the export table is number 0, the
    // exception table number 3, at 112 + 3 * 8 = 136.
    const std::uint32_t export_rva = u32(optional + 112), export_size = u32(optional + 116);
    const std::uint32_t unwind_rva = u32(optional + 136), unwind_size = u32(optional + 140);
    const std::size_t sections = optional + u16(pe + 20);
    struct section { std::uint32_t rva, vsize, raw, rawsize, flags; };
    std::vector<section> table;
    for (std::size_t i = 0; i < sections_count; ++i) {
        const std::size_t s = sections + 40 * i;
        // The struct's order is not the file's: a 40-byte section header holds the virtual size at
        // 8, the RVA at 12, the raw size at 16 and the raw offset at 20.
        table.push_back({u32(s + 12), u32(s + 8), u32(s + 20), u32(s + 16), u32(s + 36)});
    }
    auto find = [&](std::uint32_t rva) -> const section* {
        for (const section& s : table)
            if (rva >= s.rva && rva < s.rva + std::max(s.vsize, s.rawsize)) return &s;
        return nullptr;
    };
    auto offset = [&](std::uint32_t rva) -> std::size_t {
        const section* s = find(rva);
        return s ? s->raw + (rva - s->rva) : 0;
    };
    std::set<std::uint32_t> seen;
    // Keeps an RVA once, and only in an executable section. An exported function that also has
    // unwind data therefore counts as an export, because exports are added first.
    auto add = [&](std::uint32_t rva) {
        const section* s = find(rva);
        if (!s || !(s->flags & 0x20000000) || !seen.insert(rva).second) return;  // not code
        const std::size_t start = s->raw + (rva - s->rva);
        // The entry ends at 64 bytes, at the section's raw data or at the end of the file,
        // whichever comes first. An RVA in the part of a section that has no raw data gives start
        // >= end and is dropped.
        const std::size_t end = std::min<std::size_t>({start + 64, s->raw + s->rawsize, f.size()});
        if (start < end) entries.emplace_back(f.begin() + start, f.begin() + end);
    };
    if (export_rva && find(export_rva)) {
        const std::size_t dir = offset(export_rva);
        const std::uint32_t functions = u32(dir + 20);
        const std::size_t addresses = offset(u32(dir + 28));
        for (std::uint32_t i = 0; i < functions; ++i) {
            const std::uint32_t rva = u32(addresses + 4 * i);
            // A zero address is an unused ordinal. One inside the export directory points to the
            // name of a function in another library, not to code.
            if (rva && !(rva >= export_rva && rva < export_rva + export_size)) add(rva);  // else a forwarder
        }
    }
    // Must be taken before the unwind entries are added, as the list holds only exports up to
    // here.
    out.exports = entries.size();
    if (unwind_rva && find(unwind_rva)) {
        const std::size_t table_at = offset(unwind_rva);
        // Each unwind record is 12 bytes and begins with the function's start RVA.
        for (std::uint32_t i = 0; i + 12 <= unwind_size; i += 12) add(u32(table_at + i));
    }
    return out;
}

TEST(DecoderDifferential, EntriesOfRealFunctions) {
    const std::string dir = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/";
    // Every DLL of Wine's 64-bit PE folder: compiled code of some 500 libraries, a few seconds.
    std::vector<std::string> libraries;
    // With the error code a missing folder gives an empty list instead of an exception, and the
    // check on found reports it.
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(dir, error))
        if (file.path().extension() == ".dll") libraries.push_back(file.path().filename().string());
    // Directory order is unspecified; sorting keeps the first failures the same from run to run.
    std::sort(libraries.begin(), libraries.end());
    tally t;
    std::uint64_t functions = 0, exports = 0, hookable = 0;
    int found = 0;
    for (const std::string& name : libraries) {
        const entry_bytes library = function_entries(dir + name);
        if (library.entries.empty()) continue;
        ++found;
        functions += library.entries.size();
        exports += library.exports;
        for (const auto& entry : library.entries) {
            // Walk the instructions as the hook engine does, further than it needs.
            std::size_t at = 0;
            int instructions = 0;
            bool counted = false;
            while (at < entry.size() && instructions < 16) {
                // False means refused, which also happens when the 64-byte cut splits the last
                // instruction. A disagreement returns true, and the walk goes on.
                if (!check(entry.data() + at, entry.size() - at, t)) break;
                at += bf::patch::decode_instruction(entry.data() + at, entry.data() + entry.size()).length;
                ++instructions;
                // Counts a function once, when whole instructions cover 5 bytes, the size of a
                // rel32 jump, within 8 instructions and 32 bytes. 53 followed by 48 83 EC 40 gets
                // there after two, with at = 5.
                if (at >= 5 && !counted && instructions <= 8 && at <= 32) ++hookable, counted = true;
            }
        }
    }
    std::printf("functions: %llu (%llu exports) in %d libraries, %llu with at least 5 decodable bytes\n",
                static_cast<unsigned long long>(functions), static_cast<unsigned long long>(exports), found,
                static_cast<unsigned long long>(hookable));
    report("function entries", t);
    ASSERT_GE(found, 3) << "system libraries not found in " << dir;
    EXPECT_EQ(t.failures, 0u) << t.first_failures;
}

}  // namespace
