// The game check end to end: the stand-in game loads a mod built on the runtime, whose start
// thread runs the verification on the real executable; the outcome shows in the game's status
// lines and in the log file.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/mapping.h"
#include "game/translation.h"
#include "game/verify.h"
#include "test_support.h"

namespace {

// The probe's last line in each of its modes.
const char* const probe_done = "wait-log probe: verify|probe: server|probe: cannot move\n";

using bf::test::bin_path;
using bf::test::run_result;

struct session {
    run_result run;
    std::vector<std::string> log;
    std::string text() const {
        std::string all = "stand-in output:\n" + run.output() + "\nlog:\n";
        for (const std::string& line : log) all += line + "\n";
        return all;
    }
    bool has_line(const std::string& line) const {
        return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
    }
};

// Log lines carry a time stamp and the mod's name: "... [name] message". The messages, in order.
std::vector<std::string> messages_of(const std::vector<std::string>& log, const std::string& mod) {
    std::vector<std::string> messages;
    const std::string tag = "[" + mod + "] ";
    for (const std::string& line : log) {
        std::size_t at = line.find(tag);
        if (at != std::string::npos) messages.push_back(line.substr(at + tag.size()));
    }
    return messages;
}

// Runs the game exe with one mod; `before` goes before the load (pokes, variables), `after`
// after wait-start.
session play(const std::wstring& exe, const std::wstring& mod, const std::string& before = "",
             const std::string& after = "") {
    std::wstring temp = bf::test::fresh_temp_dir(L"verify");
    std::string script = bf::test::env_line("TMP", temp) + "\n" + bf::test::env_line("TEMP", temp) + "\n" +
                         bf::test::env_line("LOCALAPPDATA", temp) + "\n" + "env BF_HIDE_CONSOLE=1\n" + before +
                         "load " + bf::test::narrow(bin_path(mod)) + "\n" + "wait-start\n" + after +
                         "shutdown\nunload\n";
    session s;
    s.run = bf::test::run_standin(exe, script);
    s.log = bf::test::split_lines(bf::test::read_file(temp + L"\\brinefold_mods.log"));
    return s;
}

// A copy of a stand-in executable under another name or with other bytes, in a folder of its own.
std::wstring copy_of(const std::wstring& exe, const std::wstring& name, const std::string& appended = "") {
    std::string bytes;
    EXPECT_TRUE(bf::test::read_file(bin_path(exe), bytes));
    std::wstring path = bf::test::fresh_temp_dir(L"game") + L"\\" + name;
    EXPECT_TRUE(bf::test::write_file(path, bytes + appended));
    return path;
}

std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

const std::regex loaded_line(R"(loaded \(game at 0x[0-9a-f]+, mapping 1\.15\.27 build 26998475\))");

TEST(StandinVerification, TheModStartsOnBothStandIns) {
    for (const wchar_t* game : {L"brinefold64.exe", L"server64.exe"}) {
        SCOPED_TRACE(bf::test::narrow(game));
        session s = play(bin_path(game), L"longreach.dll");
        std::vector<std::string> messages = messages_of(s.log, "longreach");
        ASSERT_FALSE(messages.empty()) << s.text();
        EXPECT_TRUE(std::regex_match(messages[0], loaded_line)) << s.text();
        EXPECT_TRUE(s.has_line("status longreach 0 running")) << s.text();
    }
}

// The server is told by its file name in any letter case; it alone translates client RVAs (the
// wrong part of the mapping would not match either executable).
TEST(StandinVerification, TheServerIsRecognisedInAnyLetterCase) {
    const std::uint32_t client_first = bf::game::entry_rva(bf::game::client_mapping[0].rva_size);
    const std::uint32_t server_first = bf::game::entry_rva(bf::game::server_mapping[0].rva_size);
    struct row {
        std::wstring exe;
        bool server;
    };
    const row rows[] = {
        {bin_path(L"server64.exe"), true},
        {copy_of(L"server64.exe", L"SERVER64.EXE"), true},
        {copy_of(L"server64.exe", L"Server64.Exe"), true},
        {copy_of(L"brinefold64.exe", L"BRINEFOLD64.EXE"), false},
        {bin_path(L"brinefold64.exe"), false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(bf::test::narrow(r.exe));
        session s = play(r.exe, L"verify_probe.dll", "env BF_VERIFY_PROBE=where\n", probe_done);
        EXPECT_TRUE(s.has_line("status verify_probe 0 running")) << s.text();
        const std::vector<std::string> messages = messages_of(s.log, "verify_probe");
        const std::string expected = std::string("probe: server ") + (r.server ? "1, translate 1" : "0, translate 0") +
                                     ", first entry at base + " + hex(r.server ? server_first : client_first, 1);
        EXPECT_NE(std::find(messages.begin(), messages.end(), expected), messages.end()) << expected << "\n"
                                                                                          << s.text();
    }
}

std::string sha_line(bool ok, std::size_t matched) {
    return std::string("  SHA-256: ") + (ok ? "OK" : "MISMATCH") + ", Signatures " + std::to_string(matched) +
           "/194";
}

TEST(StandinVerification, AModifiedExecutableIsNotStarted) {
    std::wstring exe = copy_of(L"brinefold64.exe", L"brinefold64.exe", std::string("\x01", 1));
    bf::game::file_digest digest = bf::game::hash_file_sha256(exe.c_str());
    ASSERT_TRUE(digest.ok);
    session s = play(exe, L"longreach.dll");
    std::vector<std::string> messages = messages_of(s.log, "longreach");
    messages.resize(std::min<std::size_t>(messages.size(), 4));  // the start's lines, not the unload's
    const std::vector<std::string> expected = {
        "NOT STARTED: the game does not match the mapping.",
        "  File: " + bf::test::narrow(exe),
        sha_line(false, 0),
        "  Reason: SHA-256 does not match the mapping (running binary: " + digest.text + ")",
    };
    EXPECT_EQ(messages, expected) << s.text();
    EXPECT_TRUE(s.has_line("status longreach 2 not started: the game does not match the mapping")) << s.text();
}

// The last entry whose signature has a wildcard at the same place in both parts, at a place
// that the client-to-server translation reaches (poke and peek take client RVAs), and that place.
// It lies late in the table, so the count of entries matched before it tells something.
struct wildcard_entry {
    std::size_t index = 0;
    std::size_t position = 0;
};
wildcard_entry last_shared_wildcard() {
    for (std::size_t i = bf::game::mapping_entry_count - 1; i > 0; --i) {
        const auto& c = bf::game::client_mapping[i];
        const auto& s = bf::game::server_mapping[i];
        auto cp = bf::game::parse_signature({c.signature, c.signature_length});
        auto sp = bf::game::parse_signature({s.signature, s.signature_length});
        if (!cp || !sp || cp->mask[0] == 0 || sp->mask[0] == 0) continue;
        const std::uint32_t client_rva = bf::game::entry_rva(c.rva_size);
        const std::uint32_t server_rva = bf::game::entry_rva(s.rva_size);
        for (std::size_t p = 1; p < cp->mask.size() && p < sp->mask.size(); ++p) {
            if (cp->mask[p] != 0 || sp->mask[p] != 0) continue;
            if (bf::game::translate_rva(client_rva) == server_rva &&
                bf::game::translate_rva(client_rva + static_cast<std::uint32_t>(p)) == server_rva + p)
                return {i, p};
        }
    }
    return {};
}

// The game byte at a client RVA, read through the stand-in's own peek.
int peek_byte(const std::wstring& exe, std::uint32_t rva) {
    run_result r = bf::test::run_standin(exe, "peek " + hex(rva, 1) + " 1\n");
    const std::string prefix = "peek " + hex(rva, 1) + " ";
    for (const std::string& line : r.lines) {
        if (line.rfind(prefix, 0) == 0) return std::stoi(line.substr(prefix.size()), nullptr, 16);
    }
    return -1;
}

TEST(StandinVerification, ChangedCodeFailsAtItsEntryButNotAtAWildcard) {
    const wildcard_entry entry = last_shared_wildcard();
    ASSERT_NE(entry.index, 0u) << "the mapping has no wildcard shared by both parts";
    const auto& mapped = bf::game::client_mapping[entry.index];
    const std::string name(mapped.name, mapped.name_length);
    const std::uint32_t rva = bf::game::entry_rva(mapped.rva_size);

    for (const wchar_t* game : {L"brinefold64.exe", L"server64.exe"}) {
        SCOPED_TRACE(bf::test::narrow(game));
        const std::wstring exe = bin_path(game);
        const int fixed = peek_byte(exe, rva);
        const int wild = peek_byte(exe, rva + static_cast<std::uint32_t>(entry.position));
        ASSERT_GE(fixed, 0);
        ASSERT_GE(wild, 0);

        // A byte where the signature has "??" may be anything.
        session at_wildcard = play(exe, L"longreach.dll",
                                   "poke " + hex(rva + static_cast<std::uint32_t>(entry.position), 1) + " " +
                                       hex(static_cast<unsigned>(wild ^ 0x5A), 2) + "\n");
        EXPECT_TRUE(at_wildcard.has_line("status longreach 0 running")) << at_wildcard.text();

        // The first byte is fixed: the pass stops there, after the entries before it matched.
        session at_fixed = play(exe, L"longreach.dll",
                                "poke " + hex(rva, 1) + " " + hex(static_cast<unsigned>(fixed ^ 0x01), 2) + "\n");
        std::vector<std::string> messages = messages_of(at_fixed.log, "longreach");
        ASSERT_GE(messages.size(), 4u) << at_fixed.text();
        EXPECT_EQ(messages[0], "NOT STARTED: the game does not match the mapping.");
        EXPECT_EQ(messages[2], sha_line(true, entry.index));
        EXPECT_EQ(messages[3], "  Reason: signature does not match: " + name);
        EXPECT_TRUE(at_fixed.has_line("status longreach 2 not started: the game does not match the mapping"))
            << at_fixed.text();
    }
}

// The probe mod runs the verification again from inside the game once the start thread is done.
std::string probe_line(const session& s) {
    for (const std::string& m : messages_of(s.log, "verify_probe")) {
        if (m.rfind("probe: verify ", 0) == 0) return m;
    }
    return "";
}

TEST(StandinVerification, ASecondVerificationDoesNotHashAgain) {
    // The probe moves the executable away, so it runs on a copy of the client.
    std::wstring exe = copy_of(L"brinefold64.exe", L"brinefold64.exe");
    session s = play(exe, L"verify_probe.dll", "env BF_VERIFY_PROBE=again\n", probe_done);
    std::vector<std::string> messages = messages_of(s.log, "verify_probe");
    // Without the file a hash fails, yet the second verification succeeds with the first outcome.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "probe: hash without the file: file not readable"),
              messages.end())
        << s.text();
    EXPECT_EQ(probe_line(s),
              "probe: verify 1, sha_checked 1, sha_ok 1, signatures_checked 1, signatures_ok 1, matched 194/194, "
              "reason \"\"")
        << s.text();
}

TEST(StandinVerification, WithoutTheDigestCheckOnlyTheSignaturesDecide) {
    // The appended byte makes the digest differ; the runtime refuses, the signature-only pass agrees.
    std::wstring exe = copy_of(L"brinefold64.exe", L"brinefold64.exe", std::string("\x01", 1));
    session s = play(exe, L"verify_probe.dll", "env BF_VERIFY_PROBE=no-sha\n", probe_done);
    EXPECT_TRUE(s.has_line("status verify_probe 2 not started: the game does not match the mapping")) << s.text();
    EXPECT_EQ(probe_line(s),
              "probe: verify 1, sha_checked 0, sha_ok 1, signatures_checked 1, signatures_ok 1, matched 194/194, "
              "reason \"\"")
        << s.text();
}

}  // namespace
