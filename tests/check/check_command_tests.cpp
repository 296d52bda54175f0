// longreach-check run as a player runs it, on the stand-in executables, on copies changed the way
// an update, a patch tool or a mix-up changes them, and on files that cannot be checked.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/mapping.h"
#include "game/verify.h"
#include "test_support.h"

namespace {

using bf::test::bin_path;
using bf::test::narrow;
using bf::test::run_result;

const std::string usage_line = "usage: longreach-check [--all] [--scan] <path to the game executable>";

// The path is quoted so that one with spaces stays a single argument. The options go in front of
// it unquoted, so one string can hold several, such as "--all --scan".
run_result check(const std::wstring& path, const std::wstring& options = L"") {
    return bf::test::run_program(bin_path(L"longreach-check.exe"),
                                 (options.empty() ? L"" : options + L" ") + L"\"" + path + L"\"");
}

// Streamed into the expectations as their failure message, so that a mismatch in one line shows
// the exit code and both streams of the run.
std::string text_of(const run_result& r) {
    std::string all = "exit code " + std::to_string(r.exit_code) + "\nstandard output:\n" + r.output();
    all += "standard error:\n";
    for (const std::string& line : r.errors) all += line + "\n";
    return all;
}

// Compares whole lines, so the expected text must be exact down to its leading spaces and final
// full stop.
bool has_line(const run_result& r, const std::string& line) {
    return std::find(r.lines.begin(), r.lines.end(), line) != r.lines.end();
}

// The line right after the first one that is `line`; empty when there is none.
std::string line_after(const run_result& r, const std::string& line) {
    auto at = std::find(r.lines.begin(), r.lines.end(), line);
    // The line may be absent or may be the last one. The test against end() comes first, so at + 1
    // is formed only from a valid position.
    return at == r.lines.end() || at + 1 == r.lines.end() ? "" : *(at + 1);
}

// Keeps the order of the output, which lets a caller compare the result with a list in table
// order.
std::vector<std::string> lines_starting(const run_result& r, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : r.lines) {
        // With a start position of 0, rfind can match only at the beginning of the line, which
        // makes it a prefix test.
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

// Lower case, without 0x or leading zeros, as the expected lines show an RVA: 0x1A40 becomes
// "1a40".
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// EXPECT_TRUE and not ASSERT_TRUE, because a gtest ASSERT returns without a value and cannot stand
// in a function that returns one. A failed read is recorded and the caller goes on with what is in
// bytes.
std::string read_bytes(const std::wstring& path) {
    std::string bytes;
    EXPECT_TRUE(bf::test::read_file(path, bytes)) << narrow(path);
    return bytes;
}

// bytes written as a file called name in a folder of its own.
std::wstring file_with(const std::string& bytes, const std::wstring& name) {
    // A separate folder lets several rows of one test each have a file with the same name, such as
    // brinefold64.exe.
    const std::wstring path = bf::test::fresh_temp_dir(L"check") + L"\\" + name;
    EXPECT_TRUE(bf::test::write_file(path, bytes)) << narrow(path);
    return path;
}

// The stand-in executable exe, changed by `change`, as name.
std::wstring changed_copy(const std::wstring& exe, const std::wstring& name,
                          const std::function<void(std::string&)>& change = {}) {
    std::string bytes = read_bytes(bin_path(exe));
    if (change) change(bytes);
    return file_with(bytes, name);
}

// The section headers of an executable's bytes, read here on their own.
std::vector<IMAGE_SECTION_HEADER> sections_of(const std::string& bytes) {
    // The headers are copied out instead of read through a cast pointer, since a position in the
    // string need not be aligned for them. The bytes must be those of a whole PE32+ file.
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, bytes.data(), sizeof dos);
    IMAGE_NT_HEADERS64 nt;
    std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
    std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
    // The section table starts right after the optional header, whose size the file header gives.
    // The optional header itself starts 24 bytes into the NT headers, after the 4-byte signature
    // and the 20-byte file header.
    std::memcpy(sections.data(),
                bytes.data() + dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                    nt.FileHeader.SizeOfOptionalHeader,
                sections.size() * sizeof(IMAGE_SECTION_HEADER));
    return sections;
}

// Turns an RVA into a position in the file through the section that holds it. With a section at
// RVA 0x1000 whose data starts at 0x400 in the file, RVA 0x1234 gives 0x634.
std::size_t offset_of(const std::string& bytes, std::uint32_t rva) {
    for (const IMAGE_SECTION_HEADER& s : sections_of(bytes)) {
        // The first comparison keeps the unsigned subtraction from wrapping for an RVA below the
        // section. The limit is the raw size, because only bytes stored in the file have an
        // offset.
        if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.SizeOfRawData)
            return s.PointerToRawData + (rva - s.VirtualAddress);
    }
    ADD_FAILURE() << "no file offset for RVA " << hex(rva);
    return 0;
}

// A mapping entry unpacked for the tests: its name copied, its RVA decoded and its signature
// parsed. In the pattern, a mask of 0 lets the byte be anything; a byte with mask 1 has to match.
struct entry {
    std::string name;
    std::uint32_t rva = 0;
    bf::game::signature_pattern pattern;
};

// The names of the part's entries at these RVAs, in table order.
std::vector<std::string> names_at(bool server, const std::vector<std::uint32_t>& rvas) {
    const bf::game::mapping_part part = bf::game::get_mapping_part(server);
    std::vector<std::string> names;
    // The loop goes over the table and not over rvas, so the names come out in table order
    // whatever the order of rvas, and an RVA that several entries share gives all their names.
    for (std::size_t i = 0; i < part.count; ++i) {
        const bf::game::server_mapping_entry& e = bf::game::mapping_entry_at(part, i);
        if (std::find(rvas.begin(), rvas.end(), bf::game::entry_rva(e.rva_size)) != rvas.end())
            names.emplace_back(e.name, e.name_length);
    }
    return names;
}

// The index is relative to the entry's RVA, so the two can be added. When no byte has that mask
// the result is the size of the mask, which pick_entries uses to tell whether a signature has a
// wildcard.
std::size_t first_with_mask(const entry& e, std::uint8_t mask) {
    return static_cast<std::size_t>(std::find(e.pattern.mask.begin(), e.pattern.mask.end(), mask) -
                                    e.pattern.mask.begin());
}

// An RVA in the file's code where 32 bytes of padding (0xCC) start, 16-aligned, past `after`.
std::uint32_t padding_after(const std::string& bytes, std::uint32_t after) {
    // Rounds up to the next multiple of 16 that lies past after: 0x1234 gives 0x1240, and 0x1240
    // gives 0x1250. The search ends 1 MiB further on.
    for (std::uint32_t rva = (after + 0x10) & ~0xFu; rva < after + 0x100000; rva += 0x10) {
        const std::size_t at = offset_of(bytes, rva);
        // Both sides are char, so the byte 0xCC compares equal even where char is signed; compared
        // with the int 0xCC it would not.
        if (std::all_of(bytes.begin() + at, bytes.begin() + at + 32, [](char c) { return c == '\xCC'; })) return rva;
    }
    ADD_FAILURE() << "no padding after " << hex(after);
    return 0;
}

// The words the tool uses for each kind in its output. Called with !server, it names the other
// executable of the build.
const char* kind_of(bool server) { return server ? "the dedicated server" : "the client"; }
const wchar_t* exe_of(bool server) { return server ? L"server64.exe" : L"brinefold64.exe"; }

TEST(CheckCommand, TheStandInsAreTheBuildOfTheMapping) {
    struct row {
        std::wstring path;
        bool server;
    };
    const row rows[] = {
        {bin_path(L"brinefold64.exe"), false},
        {bin_path(L"server64.exe"), true},
        {changed_copy(L"server64.exe", L"Server64.EXE"), true},  // the kind comes from the name in any case
    };
    for (const row& r : rows) {
        SCOPED_TRACE(narrow(r.path));
        const run_result run = check(r.path);
        EXPECT_EQ(run.exit_code, 0u) << text_of(run);
        EXPECT_TRUE(run.errors.empty()) << text_of(run);
        const std::string digest = bf::game::get_mapping_part(r.server).sha256;
        const std::vector<std::string> head = {
            "Checking " + narrow(r.path) + " as " + kind_of(r.server) + " (by its file name).",
            "Signatures at their places in the file: 194/194 match.",
            "The mod's log, with the game started from this file: no NOT STARTED lines, the mod starts.",
            "Diagnosis:",
            std::string("  The mod expects ") + kind_of(r.server) + " of Brinefold 1.15.27, build 26998475, SHA-256 " +
                digest + ".",
            "  This file's SHA-256 is " + digest + ".",
            "  This file is that executable: the mod will start on it.",
        };
        // Checked before the comparison, which takes head.size() lines from the start and would
        // otherwise run past the end of a shorter output.
        ASSERT_GE(run.lines.size(), head.size()) << text_of(run);
        // Only the beginning is compared here; the advice that ends the same output is checked in
        // the next test.
        EXPECT_EQ(std::vector<std::string>(run.lines.begin(), run.lines.begin() + head.size()), head);
    }
}

// The file is right, and the running game's code was changed before the mod checked it (another
// mod): the log says "SHA-256: OK" with fewer signatures, and the check of the file names that case.
TEST(CheckCommand, NamesTheGameChangedInMemoryWhenTheFileIsRight) {
    const bf::game::mapping_part part = bf::game::get_mapping_part(false);
    const bf::game::server_mapping_entry& first = bf::game::mapping_entry_at(part, 0);
    const std::uint32_t rva = bf::game::entry_rva(first.rva_size);
    const std::string bytes = read_bytes(bin_path(L"brinefold64.exe"));
    const std::wstring temp = bf::test::fresh_temp_dir(L"checkpoke");
    char poke[64];
    // Flips all bits of the first byte at the first entry's RVA, so that 0x48 would be written as
    // b7. The cast to uint8_t comes before the XOR because a char from 0x80 up would be
    // sign-extended and print as eight digits.
    std::snprintf(poke, sizeof poke, "poke %x %02x\n", rva,
                  static_cast<unsigned>(static_cast<std::uint8_t>(bytes[offset_of(bytes, rva)]) ^ 0xFF));
    // The temporary folders point to a fresh directory, so the log read below belongs to this run
    // alone. The poke stands before the load, since the mod must find the code already changed
    // when it checks it.
    const run_result game = bf::test::run_standin(
        bin_path(L"brinefold64.exe"), bf::test::env_line("TMP", temp) + bf::test::env_line("TEMP", temp) +
                                          bf::test::env_line("LOCALAPPDATA", temp) + "env BF_HIDE_CONSOLE=1\n" + poke +
                                          "load " + narrow(bin_path(L"longreach.dll")) + "\nwait-start\nshutdown\n");
    const std::vector<std::string> logged =
        bf::test::log_messages(bf::test::read_file(temp + L"\\brinefold_mods.log"), "longreach");
    ASSERT_GE(logged.size(), 4u) << game.output();
    // One place was changed, yet the count is 0 and not 193: the poked entry is the first of the
    // table, and the count does not go on past a mismatch.
    EXPECT_EQ(logged[2], "  SHA-256: OK, Signatures 0/194");
    EXPECT_EQ(logged[3], "  Reason: signature does not match: " + std::string(first.name, first.name_length));

    // The poke changed the memory of the process and not the file, so the check of the file
    // succeeds and only its closing advice covers this case.
    const run_result run = check(bin_path(L"brinefold64.exe"));
    EXPECT_EQ(run.exit_code, 0u) << text_of(run);
    const std::vector<std::string> tail = {
        "  This file is that executable: the mod will start on it.",
        "  If the mod's log said NOT STARTED with \"SHA-256: OK\" and fewer than 194 signatures, this",
        "  file is right and something changed the running game's code before the mod checked it,",
        "  most likely another mod: start the game without the other mods, then add them back one",
        "  at a time to find the one.",
    };
    ASSERT_GE(run.lines.size(), tail.size()) << text_of(run);
    EXPECT_EQ(std::vector<std::string>(run.lines.end() - tail.size(), run.lines.end()), tail) << text_of(run);
}

// The mod, started in the game at path, logs its refusal; the first four lines of its start.
std::vector<std::string> mod_refusal(const std::wstring& game) {
    const std::wstring temp = bf::test::fresh_temp_dir(L"checkmod");
    // Unlike the test above, this script pokes nothing: the refusal must come from the file at
    // game itself.
    const std::string script = bf::test::env_line("TMP", temp) + bf::test::env_line("TEMP", temp) +
                               bf::test::env_line("LOCALAPPDATA", temp) + "env BF_HIDE_CONSOLE=1\n" + "load " +
                               narrow(bin_path(L"longreach.dll")) + "\nwait-start\nshutdown\nunload\n";
    const run_result run = bf::test::run_standin(game, script);
    std::vector<std::string> messages =
        bf::test::log_messages(bf::test::read_file(temp + L"\\brinefold_mods.log"), "longreach");
    EXPECT_GE(messages.size(), 4u) << run.output();
    // Cuts a longer log to four lines but leaves a shorter one as it is. A plain resize(4) would
    // fill it up with empty strings and get past the caller's check of the size.
    messages.resize(std::min<std::size_t>(messages.size(), 4));
    return messages;
}

// The lines that the mod logs, shown as the log shows them, and why its count is not the file's.
TEST(CheckCommand, ShowsTheLinesThatTheModLogsAsTheLogShowsThem) {
    struct row {
        std::wstring game;
        std::string count;  // in the file
        std::string why;    // the note under the log's lines
    };
    // The appended byte lies behind the sections' data, so the first file keeps 194/194 while its
    // digest changes. The second holds the server's code under the client's name, where no client
    // signature matches. The log says 0/194 for both.
    const row rows[] = {
        {changed_copy(L"brinefold64.exe", L"brinefold64.exe", [](std::string& b) { b += '\x01'; }), "194/194",
         "  (the mod stops at the SHA-256 and checks no signature: hence 0/194)"},
        {changed_copy(L"server64.exe", L"brinefold64.exe"), "0/194",
         "  (the mod stops at the SHA-256 and checks no signature: hence 0/194)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(narrow(r.game));
        // The expected lines come from a real start of the mod on the same file, so a change in
        // the mod's wording that the tool does not follow fails here.
        const std::vector<std::string> logged = mod_refusal(r.game);
        ASSERT_EQ(logged.size(), 4u);
        EXPECT_EQ(logged[0], "NOT STARTED: the game does not match the mapping.");
        const run_result run = check(r.game);
        EXPECT_EQ(run.exit_code, 1u) << text_of(run);
        const auto at = std::find(run.lines.begin(), run.lines.end(), "The mod's log, with the game started from this file:");
        // Six lines are needed from the heading on: the heading, four lines of the log and the
        // note. Without the heading the distance is 0, and the test stops before anything is read
        // through at.
        ASSERT_GE(run.lines.end() - at, 6) << text_of(run);
        std::vector<std::string> shown;
        for (auto line = at + 1; line != at + 5; ++line) {
            EXPECT_EQ(line->rfind("  [longreach] ", 0), 0u) << *line;
            // The prefix is 14 characters long: two spaces, the 11 of "[longreach]" and one space.
            // What follows is the message as log_messages gives it.
            shown.push_back(line->substr(14));
        }
        EXPECT_EQ(shown, logged) << text_of(run);
        EXPECT_EQ(*(at + 5), r.why) << text_of(run);
        // One count of the file's own, before the log's.
        EXPECT_EQ(lines_starting(run, "Signatures at their places in the file: ").size(), 1u) << text_of(run);
        // Also fails when the count is absent, since find then gives end(), which does not come
        // before at.
        EXPECT_LT(std::find(run.lines.begin(), run.lines.end(),
                            "Signatures at their places in the file: " + r.count + " match."),
                  at)
            << text_of(run);
    }
}

TEST(CheckCommand, AModifiedCopyFailsOnlyItsDigest) {
    // One byte more at the end of the file changes the digest and leaves each section where it
    // was.
    const std::wstring game = changed_copy(L"brinefold64.exe", L"brinefold64.exe", [](std::string& b) { b += '\x01'; });
    const bf::game::file_digest digest = bf::game::hash_file_sha256(game.c_str());
    ASSERT_TRUE(digest.ok);
    const run_result run = check(game, L"--all");
    EXPECT_EQ(run.exit_code, 1u) << text_of(run);
    EXPECT_TRUE(has_line(run, "  [longreach]   SHA-256: MISMATCH, Signatures 0/194")) << text_of(run);
    EXPECT_TRUE(has_line(run, "  [longreach]   Reason: SHA-256 does not match the mapping (running binary: " +
                                  digest.text + ")"))
        << text_of(run);
    // The heading of the log follows the count directly, so --all has listed no signature in
    // between.
    EXPECT_EQ(line_after(run, "Signatures at their places in the file: 194/194 match."),
              "The mod's log, with the game started from this file:")
        << text_of(run);
    EXPECT_TRUE(has_line(run, "  This file's SHA-256 is " + digest.text + ".")) << text_of(run);
    EXPECT_TRUE(has_line(run, "  The executable was modified: its SHA-256 differs, yet every signature matches, so its"))
        << text_of(run);
}

TEST(CheckCommand, TellsTheOtherExecutableOfTheBuild) {
    struct row {
        std::wstring path;
        bool server;  // the kind the name says
        std::string because;
    };
    // In the first two rows the digest is that of the other executable, which settles it. The
    // third row's extra byte gives a digest that belongs to neither, so the tool has to tell the
    // kind by the signatures.
    const row rows[] = {
        {changed_copy(L"server64.exe", L"brinefold64.exe"), false, "its SHA-256 is that of the dedicated server"},
        {changed_copy(L"brinefold64.exe", L"server64.exe"), true, "its SHA-256 is that of the client"},
        {changed_copy(L"server64.exe", L"brinefold64.exe", [](std::string& b) { b += '\x01'; }), false,
         "the signatures of the dedicated server match in it"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(narrow(r.path));
        const run_result run = check(r.path);
        EXPECT_EQ(run.exit_code, 1u) << text_of(run);
        EXPECT_TRUE(has_line(run, "Signatures at their places in the file: 0/194 match.")) << text_of(run);
        EXPECT_TRUE(has_line(run, std::string("  This file is ") + kind_of(!r.server) + ", given where " +
                                      kind_of(r.server) + " was meant: " + r.because + "."))
            << text_of(run);
        // The advice names the kind that the file name stood for, not the one that was found: the
        // server's code under the name brinefold64.exe leads to "Check the client
        // (brinefold64.exe) instead".
        EXPECT_EQ(run.lines.back(), std::string("  Check ") + kind_of(r.server) + " (" + narrow(exe_of(r.server)) +
                                        ") instead: the mod takes the game for the dedicated server exactly when "
                                        "its file is named server64.exe.");
    }
}

// How often the entry's signature occurs in the code sections of an executable's bytes, counted
// here on its own.
std::size_t occurrences(const std::string& bytes, const entry& e) {
    std::size_t found = 0;
    const std::size_t n = e.pattern.bytes.size();
    for (const IMAGE_SECTION_HEADER& s : sections_of(bytes)) {
        if ((s.Characteristics & IMAGE_SCN_CNT_CODE) == 0) continue;
        // The raw size is rounded up to the file alignment and the virtual size may reach past
        // what is stored, so the smaller of the two bounds the code that is really in the file.
        const std::size_t size = std::min<std::size_t>(s.SizeOfRawData, s.Misc.VirtualSize);
        const auto* code = reinterpret_cast<const std::uint8_t*>(bytes.data()) + s.PointerToRawData;
        // Written as a sum because size - n would wrap around in a section shorter than the
        // signature. Stepping by one byte also counts matches that overlap.
        for (std::size_t at = 0; at + n <= size; ++at) {
            std::size_t i = 0;
            while (i < n && (e.pattern.mask[i] == 0 || code[at + i] == e.pattern.bytes[i])) ++i;
            // i reaches n only when no byte differed, so the comparison adds 1 for a match and 0
            // otherwise.
            found += i == n;
        }
    }
    return found;
}

// Keeps table order, on which the picks below depend, and relies on each signature in the table
// being one that parse_signature accepts.
std::vector<entry> entries_of(bool server) {
    const bf::game::mapping_part part = bf::game::get_mapping_part(server);
    std::vector<entry> entries;
    for (std::size_t i = 0; i < part.count; ++i) {
        const bf::game::server_mapping_entry& e = bf::game::mapping_entry_at(part, i);
        entries.push_back({std::string(e.name, e.name_length), bf::game::entry_rva(e.rva_size),
                           *bf::game::parse_signature({e.signature, e.signature_length})});
    }
    return entries;
}

// The entries a changed copy is made from, the first of their kind in table order: two whose
// signature occurs once in the code and whose RVA no other entry has, one more with a wildcard,
// and one whose RVA other entries share.
struct picked_entries {
    // changed gets one wrong byte where it stands, and moved is carried to another place. wild is
    // altered only under a wildcard and must go on matching. shared is altered at an RVA that has
    // several names, which must all be reported.
    entry changed, moved, wild, shared;
};
// Goes through the table once and returns as soon as the four are found, so the same mapping and
// bytes give the same picks.
picked_entries pick_entries(bool server, const std::string& bytes) {
    const std::vector<entry> entries = entries_of(server);
    auto names_at_rva = [&](std::uint32_t rva) {
        return std::count_if(entries.begin(), entries.end(), [&](const entry& e) { return e.rva == rva; });
    };
    std::vector<entry> unique;
    std::optional<entry> wild, shared;
    for (const entry& e : entries) {
        // The order of these cases keeps the picks apart: entries with a shared RVA are taken out
        // first, then two that occur once, and only an entry not taken there can become wild. A
        // single occurrence matters because the scan must find moved at one place and changed
        // nowhere.
        if (names_at_rva(e.rva) > 1) {
            if (!shared) shared = e;
        } else if (unique.size() < 2 && occurrences(bytes, e) == 1) {
            unique.push_back(e);
        } else if (!wild && first_with_mask(e, 0) < e.pattern.mask.size()) {
            wild = e;
        }
        if (unique.size() == 2 && wild && shared) return {unique[0], unique[1], *wild, *shared};
    }
    ADD_FAILURE() << "the mapping has no entries of each kind";
    return {};
}

TEST(CheckCommand, ListsAndFindsTheEntriesThatChanged) {
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "server" : "client");
        const std::string original = read_bytes(bin_path(exe_of(server)));
        const picked_entries picked = pick_entries(server, original);
        const entry& changed = picked.changed;
        const entry& moved = picked.moved;
        const entry& shared = picked.shared;
        // Set by the function below while changed_copy runs it, and read afterwards as the place
        // where the scan should find the signature.
        std::uint32_t moved_to = 0;
        const std::wstring game = changed_copy(exe_of(server), exe_of(server), [&](std::string& b) {
            // Flips one bit of the first byte that the signature compares; a byte under a wildcard
            // would leave it matching.
            b[offset_of(b, changed.rva + first_with_mask(changed, 1))] ^= 0x01;
            b[offset_of(b, shared.rva + first_with_mask(shared, 1))] ^= 0x01;
            // Where the signature has "??" the bytes may be anything.
            b[offset_of(b, picked.wild.rva + first_with_mask(picked.wild, 0))] ^= 0x5A;
            // The signature is copied into the padding first and its old place filled afterwards.
            // The other way round, the copy would hold only 0xCC; without the fill, the entry
            // would still match where it was.
            moved_to = padding_after(b, moved.rva);
            const std::size_t from = offset_of(b, moved.rva);
            std::memcpy(&b[offset_of(b, moved_to)], &b[from], moved.pattern.bytes.size());
            std::memset(&b[from], 0xCC, moved.pattern.bytes.size());
        });
        // wild is left out on purpose: if the tool compared bytes under a wildcard, its count
        // would be higher than this list.
        const std::vector<std::string> failing = names_at(server, {changed.rva, shared.rva, moved.rva});
        // changed and moved have one name each and shared has at least two, so fewer than four
        // means that the picks are wrong. With exactly four, the tool must report 190/194.
        ASSERT_GE(failing.size(), 4u);
        const std::string count = std::to_string(failing.size());
        const std::string diagnosis = "  The executable was modified at " + count +
                                      " of the 194 places the mod checks; the other signatures match, so";

        // Without options the tool names only the first mismatch in table order, says how to list
        // the rest and does not search for any of them.
        const run_result first = check(game);
        EXPECT_EQ(first.exit_code, 1u) << text_of(first);
        EXPECT_TRUE(has_line(first, "Signatures at their places in the file: " + std::to_string(194 - failing.size()) +
                                        "/194 match."))
            << text_of(first);
        const std::vector<std::string> only_the_first = lines_starting(first, "  the first that does not match: ");
        ASSERT_EQ(only_the_first.size(), 1u) << text_of(first);
        EXPECT_EQ(only_the_first[0].rfind("  the first that does not match: " + failing[0] + " at ", 0), 0u)
            << text_of(first);
        EXPECT_TRUE(has_line(first, "  (--all lists all " + count + " that do not match)")) << text_of(first);
        EXPECT_TRUE(lines_starting(first, "    found at ").empty()) << text_of(first);
        EXPECT_TRUE(has_line(first, diagnosis)) << text_of(first);

        const run_result all = check(game, L"--all --scan");
        EXPECT_EQ(all.exit_code, 1u) << text_of(all);
        std::vector<std::string> listed;
        for (const std::string& line : lines_starting(all, "  does not match: ")) {
            // The prefix is 18 characters long, and the name runs from there to " at ".
            listed.push_back(line.substr(18, line.find(" at ") - 18));
            EXPECT_NE(line.find(" (the bytes differ)"), std::string::npos) << line;
        }
        EXPECT_EQ(listed, failing) << text_of(all);
        const std::string kind = server ? "server" : "client";
        // The line that the scan puts under an entry's mismatch, or an empty string when the entry
        // is not listed, which then fails the comparison.
        auto after = [&](const entry& e) {
            return line_after(all, "  does not match: " + e.name + " at " + hex(e.rva) + " (the bytes differ)");
        };
        EXPECT_EQ(after(moved), "    found at " + hex(moved_to) + " (" + kind + " RVA)") << text_of(all);
        EXPECT_EQ(after(changed), "    not found in the file's code") << text_of(all);
        const std::string elsewhere = after(shared);
        // Counted in the unchanged bytes, less the entry's own place, which has been altered. A
        // signature that occurred three times is thus expected at "2 places", and one that
        // occurred once is not found.
        const std::size_t places = occurrences(original, shared) - 1;
        if (places == 0) {
            EXPECT_EQ(elsewhere, "    not found in the file's code");
        } else {
            EXPECT_EQ(elsewhere.rfind("    found at ", 0), 0u) << elsewhere;
            EXPECT_NE(elsewhere.find(places == 1 ? " (" + kind + " RVA)"
                                                 : " (" + std::to_string(places) + " places, " + kind + " RVAs"),
                      std::string::npos)
                << elsewhere;
            // The entry's own RVA must not be offered as a find, as the bytes there no longer
            // match.
            EXPECT_EQ(elsewhere.find(hex(shared.rva)), std::string::npos) << elsewhere;
        }
        EXPECT_TRUE(has_line(all, diagnosis)) << text_of(all);
    }
}

TEST(CheckCommand, SeesAGameUpdateInCodeThatMoved) {
    // Every function 16 bytes further on, as when the code before them grew.
    const entry first = pick_entries(false, read_bytes(bin_path(L"brinefold64.exe"))).changed;
    const std::wstring game = changed_copy(L"brinefold64.exe", L"brinefold64.exe", [](std::string& b) {
        // The header is read before the insertion. The 16 bytes put in at the start of the
        // section's data are taken out again at its old end: with data at 0x400 and a size of
        // 0x2000, the erase starts at 0x2400. The file keeps its length and what follows the
        // section stays in place, so only the code inside moves.
        const IMAGE_SECTION_HEADER code = sections_of(b)[0];
        b.insert(code.PointerToRawData, 16, '\xCC');
        b.erase(code.PointerToRawData + code.SizeOfRawData, 16);
    });
    const run_result run = check(game, L"--all --scan");
    EXPECT_EQ(run.exit_code, 1u) << text_of(run);
    EXPECT_TRUE(has_line(run, "Signatures at their places in the file: 0/194 match.")) << text_of(run);
    EXPECT_EQ(lines_starting(run, "  does not match: ").size(), 194u) << text_of(run);
    // This entry was picked because its signature occurs once, so the scan has a single place to
    // report, 16 bytes after the old one.
    EXPECT_EQ(line_after(run, "  does not match: " + first.name + " at " + hex(first.rva) + " (the bytes differ)"),
              "    found at " + hex(first.rva + 16) + " (client RVA)")
        << text_of(run);
    // The number of failures decides the diagnosis: the handful in the test above is called a
    // modification, while all 194 failing is called an update or another build.
    EXPECT_TRUE(has_line(
        run, "  The game was updated, or this is another build: 194 of the 194 signatures are not at their places."))
        << text_of(run);
}

// Anything that is not the game's x64 executable is told so, with what to do: the game's file
// when it was something else, the restore of the game's files when the game's own file is damaged.
TEST(CheckCommand, RefusesFilesThatCannotBeCheckedAndSaysWhatToDo) {
    const std::string client = read_bytes(bin_path(L"brinefold64.exe"));
    // Reads the low two bytes of the offset of the NT headers, low byte first; 0x10 and 0x01 give
    // 0x110. The masks undo the sign extension of a char from 0x80 up. This is enough for headers
    // that start below 64 KiB.
    const std::uint32_t nt = static_cast<std::uint32_t>(client[0x3c] & 0xFF) | (client[0x3d] & 0xFF) << 8;
    std::string pe32 = client;
    pe32[nt + offsetof(IMAGE_NT_HEADERS64, OptionalHeader)] = 0x0b;  // the magic of a 32-bit executable
    pe32[nt + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + 1] = 0x01;
    std::string arm64 = client;
    // The machine field is little-endian, so 0xAA64, ARM64, is stored as 0x64 and then 0xAA. The
    // rest of the file stays as it was, which leaves the machine as the only reason to refuse it.
    arm64[nt + offsetof(IMAGE_NT_HEADERS64, FileHeader.Machine)] = 0x64;
    arm64[nt + offsetof(IMAGE_NT_HEADERS64, FileHeader.Machine) + 1] = static_cast<char>(0xAA);

    // Three pieces of advice. This one is for a path that leads to something else, the next for a
    // file that has the game's name but not its content, and the last for a file that is cut
    // short.
    const std::string give = "  Give the path of the game's brinefold64.exe (the client) or server64.exe (the dedicated server).";
    const std::string damaged = "  If it is the game's own file, it is damaged: restore the game's files (let the launcher verify them).";
    const std::string cut = "  A damaged or incomplete copy: restore the game's files (let the launcher verify them).";
    // The folder holds a server64.exe, so the tool can answer with the path of a file that is
    // really there.
    const std::wstring game_folder = bf::test::fresh_temp_dir(L"check");
    ASSERT_TRUE(bf::test::copy_file(bin_path(L"server64.exe"), game_folder + L"\\server64.exe"));
    struct row {
        const char* what;
        std::wstring path;
        std::string text;                // after "cannot check PATH: "
        bool whole;                      // the text is all of the first line, not its start
        std::vector<std::string> after;  // the lines after it
    };
    // The same text is given twice under different names: as notes.txt it gets the advice to give
    // the game's path, as Brinefold64.exe the advice for a damaged file. The capital letter shows
    // that the case of the name does not matter.
    const row rows[] = {
        {"missing", bf::test::fresh_temp_dir(L"check") + L"\\brinefold64.exe", "no such file.", true, {give}},
        {"a folder", game_folder, "it is a folder, not a file.", true,
         {"  Give the path of the game's executable in it, for example:",
          "    longreach-check \"" + narrow(game_folder) + "\\server64.exe\""}},
        {"text", file_with("not a game\r\n", L"notes.txt"),
         "this is not the game's executable (not a PE32+ executable: it does not begin with \"MZ\").", true, {give}},
        {"text named as the game", file_with("not a game\r\n", L"Brinefold64.exe"),
         "this is not the game's executable (not a PE32+ executable: it does not begin with \"MZ\").", true, {damaged}},
        {"a 32-bit executable", file_with(pe32, L"brinefold64.exe"),
         "this is not the game's executable (not a PE32+ executable: a 32-bit (PE32) executable).", true, {damaged}},
        {"an ARM64 program", file_with(arm64, L"game.exe"),
         "this is not the game's executable (a program for ARM64, not for x64).", true, {give}},
        {"the mod's own DLL", bin_path(L"longreach.dll"), "this is not the game's executable (a DLL, not a program).",
         true, {give}},
        {"another x64 program", bin_path(L"check_tests.exe"),
         "this is not the game's executable (an x64 program whose sections do not hold the game's code: only ", false,
         {give}},
        {"cut in its headers", file_with(client.substr(0, 0x100), L"brinefold64.exe"), "the file is cut short (the ",
         false, {cut}},
        {"cut in its code", file_with(client.substr(0, client.size() / 2), L"server64.exe"),
         "the file is cut short (section .game needs the bytes up to ", false, {cut}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Both options are given to show that neither adds output when the file is refused.
        const run_result run = check(r.path, L"--all --scan");
        EXPECT_EQ(run.exit_code, 2u) << text_of(run);
        EXPECT_TRUE(run.lines.empty()) << text_of(run);
        ASSERT_EQ(run.errors.size(), 1 + r.after.size()) << text_of(run);
        const std::string expected = "longreach-check: cannot check " + narrow(r.path) + ": " + r.text;
        if (r.whole) {
            EXPECT_EQ(run.errors[0], expected);
        } else {
            // Only the start is compared, because the rest of the message goes into details of the
            // particular file.
            EXPECT_EQ(run.errors[0].rfind(expected, 0), 0u) << run.errors[0];
        }
        EXPECT_EQ(std::vector<std::string>(run.errors.begin() + 1, run.errors.end()), r.after);
    }
}

TEST(CheckCommand, AScanOfTheBuildSaysThereIsNothingToLookFor) {
    const run_result run = check(bin_path(L"brinefold64.exe"), L"--scan");
    EXPECT_EQ(run.exit_code, 0u) << text_of(run);
    // The note must follow the count directly, so no list of mismatches and no search comes
    // between them.
    EXPECT_EQ(line_after(run, "Signatures at their places in the file: 194/194 match."),
              "  --scan: every signature is at its place, so there is nothing to look for.")
        << text_of(run);
}

TEST(CheckCommand, SaysHowToCallIt) {
    struct row {
        std::wstring arguments;
        std::string error;
    };
    const row rows[] = {
        {L"", "longreach-check: no executable given"},
        {L"--everything brinefold64.exe", "longreach-check: unknown option --everything"},
        {L"brinefold64.exe server64.exe", "longreach-check: one executable at a time"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.error);
        // Calls the program directly, since check() would add a quoted path to the arguments, and
        // here the arguments are what is tested.
        const run_result run = bf::test::run_program(bin_path(L"longreach-check.exe"), r.arguments);
        EXPECT_EQ(run.exit_code, 2u) << text_of(run);
        EXPECT_TRUE(run.lines.empty()) << text_of(run);
        ASSERT_GE(run.errors.size(), 2u) << text_of(run);
        EXPECT_EQ(run.errors[0], r.error);
        EXPECT_EQ(run.errors[1], usage_line);
    }
    // Help that was asked for is a success: the same usage line goes to standard output with exit
    // code 0, not to the error lines with 2.
    const run_result help = bf::test::run_program(bin_path(L"longreach-check.exe"), L"--help");
    EXPECT_EQ(help.exit_code, 0u) << text_of(help);
    ASSERT_FALSE(help.lines.empty()) << text_of(help);
    EXPECT_EQ(help.lines[0], usage_line);
}

}  // namespace
