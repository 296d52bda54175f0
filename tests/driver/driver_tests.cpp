// The stand-in driver's scenario language: result lines, errors, comments, game bytes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "game/mapping.h"
#include "game/translation.h"
#include "scenario.h"

namespace {

using bf::test::run_standin;

std::wstring client() { return bf::test::bin_path(L"brinefold64.exe"); }
std::wstring server() { return bf::test::bin_path(L"server64.exe"); }

// "48 8B ?? .." in the mapping's notation, lower-cased, with each wildcard replaced by the byte seen.
std::string expected_bytes(const char* signature, const std::string& seen) {
    std::string out;
    for (std::size_t i = 0; signature[i]; ++i) out += static_cast<char>(std::tolower(signature[i]));
    for (std::size_t i = 0; i + 1 < out.size(); i += 3)
        if (out[i] == '?') out.replace(i, 2, seen.substr(i, 2));
    return out;
}

TEST(Driver, CommentsBlankLinesErrorsAndUnknownCommands) {
    const auto run = run_standin(client(),
                                 "# a comment line\n"
                                 "\n"
                                 "   \t\n"
                                 "wait 0   # a comment after a command\n"
                                 "fly away\n"
                                 "wait\n"
                                 "wait soon\n"
                                 "env\n"
                                 "env =x\n"
                                 "load\n"
                                 "status\n"
                                 "wait-start\n"
                                 "shutdown\n"
                                 "unload\n"
                                 "status now\n"
                                 "peek 1000\n"
                                 "peek zz 4\n"
                                 "peek 1000 0\n"
                                 "poke 1000\n"
                                 "poke 1000 1\n"
                                 "poke 1000 xyz\n"
                                 "wait 1\r\n"
                                 "wait 2");  // the last line without a line feed
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "wait 0",
                             "error: unknown command 'fly'",
                             "error: usage: wait MS (0 to 600000)",
                             "error: usage: wait MS (0 to 600000)",
                             "error: usage: env NAME=VALUE",
                             "error: usage: env NAME=VALUE",
                             "error: usage: load PATH",
                             "error: status: no mod is loaded",
                             "error: wait-start: no mod is loaded",
                             "error: shutdown: no mod is loaded",
                             "error: unload: no mod is loaded",
                             "error: usage: status",
                             "error: usage: peek RVA COUNT (hex RVA, COUNT 1 to 4096)",
                             "error: usage: peek RVA COUNT (hex RVA, COUNT 1 to 4096)",
                             "error: usage: peek RVA COUNT (hex RVA, COUNT 1 to 4096)",
                             "error: usage: poke RVA BYTES (hex RVA, bytes as hex pairs)",
                             "error: usage: poke RVA BYTES (hex RVA, bytes as hex pairs)",
                             "error: usage: poke RVA BYTES (hex RVA, bytes as hex pairs)",
                             "wait 1",
                             "wait 2",
                         }));
}

TEST(Driver, ScriptFromAFileOrAnErrorAndExitCode2) {
    bf::test::scenario_folder folder(L"script");
    // A name outside the ANSI code page reaches the driver whole.
    const std::wstring script = folder.root + L"\\s\u00e9ance \u6e2c\u8a66.txt";
    ASSERT_TRUE(bf::test::write_file(script, "wait 0\r\n# done\nwait 1\n"));
    // With --script, standard input is not read.
    auto run = run_standin(client(), "wait 9\n", 60000, L"", L"--script \"" + script + L"\"");
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"wait 0", "wait 1"}));

    const std::wstring missing = folder.root + L"\\missing.txt";
    run = run_standin(client(), "wait 9\n", 60000, L"", L"--script \"" + missing + L"\"");
    EXPECT_EQ(run.exit_code, 2u);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"error: cannot read script " + bf::test::narrow(missing)}));

    run = run_standin(client(), "wait 9\n", 60000, L"", L"--scrip x");
    EXPECT_EQ(run.exit_code, 2u);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0].rfind("error: usage: ", 0), 0u);
}

TEST(Driver, AByteOrderMarkStartsAScriptAndANulByteIsRefused) {
    bf::test::scenario_folder folder(L"script_bytes");
    const std::string nul(1, '\0');
    const std::string body = "wait 0\nzoom 5" + nul + "\nwait 1 " + nul + " # a comment\n\xEF\xBB\xBFwait 2\n";
    const std::vector<std::string> expected = {"wait 0", "error: a NUL byte inside the line",
                                               "error: a NUL byte inside the line",
                                               "error: unknown command '\xEF\xBB\xBFwait'"};
    const std::wstring script = folder.root + L"\\bom.txt";
    ASSERT_TRUE(bf::test::write_file(script, "\xEF\xBB\xBF" + body));
    auto run = run_standin(client(), "", 60000, L"", L"--script \"" + script + L"\"");
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.lines, expected);
    // On standard input too; only at the very start.
    run = run_standin(client(), "\xEF\xBB\xBF" + body);
    EXPECT_EQ(run.lines, expected);
}

TEST(Driver, EnvSetsTheVariableInsideTheProcess) {
    bf::test::scenario_folder folder(L"env");
    // The variable reaches a mod loaded afterwards: the probe's start reads PROBE_START.
    const auto run = run_standin(client(), folder.prelude() + "env PROBE_START=throw-unknown\n" +
                                               bf::test::load_line(bf::test::bin_path(L"probe_mod.dll")) +
                                               "wait-start\nshutdown\nstatus\nunload\n");
    ASSERT_EQ(run.lines.size(), 10u) << run.output();
    EXPECT_EQ(run.lines[4], "env PROBE_START");
    EXPECT_EQ(run.lines[8], "status probe 2 stopped by an unknown error");
}

TEST(Driver, LoadFailuresSayWhy) {
    bf::test::scenario_folder folder(L"load");
    const std::string missing = bf::test::narrow(folder.root) + "\\no_such_mod.dll";
    const std::string not_a_mod = "C:\\windows\\system32\\winmm.dll";
    const std::string probe = bf::test::narrow(bf::test::bin_path(L"probe_mod.dll"));
    const auto run = run_standin(client(), folder.prelude() + "load " + missing + "\nload " + not_a_mod +
                                               "\nload " + probe + "\nload " + probe + "\nstatus\nshutdown\nunload\n");
    ASSERT_EQ(run.lines.size(), 11u) << run.output();
    EXPECT_EQ(run.lines[4], "load " + missing + " failed: LoadLibrary error 126");
    EXPECT_EQ(run.lines[5], "load " + not_a_mod + " failed: no export bfmod_name");
    EXPECT_EQ(run.lines[6], "load probe ok");
    EXPECT_EQ(run.lines[7], "load " + probe + " failed: already loaded");
    // Only the one mod is driven.
    EXPECT_EQ(run.lines[8].rfind("status probe ", 0), 0u);
    EXPECT_EQ(run.lines[9], "shutdown probe 0");
    EXPECT_EQ(run.lines[10], "unload probe");
}

struct bytes_case {
    const wchar_t* exe;
    bool server;
};

class GameBytes : public ::testing::TestWithParam<bytes_case> {};

// The bytes at a mapping entry's client RVA are that entry's signature, on the server too,
// where the RVA is translated; a poke before any mod is loaded changes them.
TEST_P(GameBytes, PeekAndPokeAtClientRvas) {
    const bytes_case& c = GetParam();
    const std::wstring exe = bf::test::bin_path(c.exe);
    const bf::game::client_mapping_entry& entry = bf::game::client_mapping[0];
    const std::uint32_t rva = bf::game::entry_rva(entry.rva_size);
    const char* signature = c.server ? bf::game::server_mapping[0].signature : entry.signature;
    char rva_text[16];
    std::snprintf(rva_text, sizeof rva_text, "%x", rva);
    const std::string at = rva_text;
    const std::size_t count = (std::string(signature).size() + 1) / 3;

    const auto run = run_standin(exe, "peek " + at + " " + std::to_string(count) + "\n" +  //
                                          "poke 0X" + at + " 90 C3\n" +                        //
                                          "peek " + at + " 3\n" +                              //
                                          "peek ffffffff 1\n" +                                //
                                          "load " + bf::test::narrow(bf::test::bin_path(L"strict_mod.dll")) + "\n" +
                                          "poke " + at + " cc\n");
    ASSERT_EQ(run.lines.size(), 6u) << run.output();
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0u);
    const std::string prefix = "peek " + at + " ";
    ASSERT_EQ(run.lines[0].rfind(prefix, 0), 0u) << run.lines[0];
    const std::string seen = run.lines[0].substr(prefix.size());
    EXPECT_EQ(seen, expected_bytes(signature, seen));
    EXPECT_EQ(run.lines[1], "poke " + at + " ok");
    EXPECT_EQ(run.lines[2], prefix + "90 c3 " + seen.substr(6, 2));
    EXPECT_EQ(run.lines[3].rfind("error: peek ffffffff: ", 0), 0u) << run.lines[3];
    EXPECT_EQ(run.lines[4], "load strict ok");
    EXPECT_EQ(run.lines[5], "error: poke " + at + ": only before any mod is loaded");
}

INSTANTIATE_TEST_SUITE_P(Builds, GameBytes,
                         ::testing::Values(bytes_case{L"brinefold64.exe", false}, bytes_case{L"server64.exe", true}),
                         [](const auto& info) { return info.param.server ? "Server" : "Client"; });

TEST(Driver, OnTheServerAClientRvaWithoutAServerPlaceIsAnError) {
    // 0xb792a0 has no record in the translation table.
    ASSERT_FALSE(bf::game::translate_rva(0xb792a0).has_value());
    const auto run = run_standin(server(), "peek b792a0 1\npoke b792a0 90\n");
    EXPECT_EQ(run.lines, (std::vector<std::string>{"error: peek b792a0: no server place for client rva b792a0",
                                                   "error: poke b792a0: no server place for client rva b792a0"}));
}

}  // namespace

namespace {

TEST(Driver, WaitLogWaitsForAnyOfItsTextsInTheSharedLog) {
    bf::test::scenario_folder folder(L"wait_log");
    const auto run = run_standin(client(), folder.prelude() + "wait-log\n"
                                               "wait-log nothing has been logged yet\n" +
                                               bf::test::load_line(bf::test::bin_path(L"strict_mod.dll")) +
                                               "wait-log no such line|loaded (game at 0x\n"
                                               "shutdown\nunload\n");
    EXPECT_EQ(run.exit_code, 0u);
    ASSERT_EQ(run.lines.size(), 10u) << run.output();
    EXPECT_EQ(run.lines[4], "error: usage: wait-log TEXT[|TEXT...]");
    EXPECT_EQ(run.lines[5], "wait-log timed out");
    EXPECT_EQ(run.lines[6], "load strict ok");
    EXPECT_EQ(run.lines[7], "wait-log ok");
    EXPECT_NE(folder.log().find("loaded (game at 0x"), std::string::npos);
}

}  // namespace

namespace {

std::size_t lines_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::size_t n = 0;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

// Copies of one mod under other file names are modules of their own. A shutdown or an unload
// that names one mod acts on that one alone, in any order; status and the bare forms then act on
// the mods still loaded.
TEST(Driver, ShutdownAndUnloadOfOneModNamedByItsFileOrItsName) {
    bf::test::scenario_folder folder(L"named_mod");
    const std::wstring copy = folder.mod_copy(L"probe_mod.dll", L"Probe_Two.dll");
    ASSERT_FALSE(copy.empty());
    // The first copy's start fails, so that the status tells the two apart.
    const auto run = run_standin(
        client(), folder.prelude() + "env PROBE_START=throw-unknown\n" +
                      bf::test::load_line(bf::test::bin_path(L"probe_mod.dll")) +
                      "wait-log ERROR in bf_mod_start(): unknown exception\nenv PROBE_START=\n" +
                      bf::test::load_line(copy) + bf::test::load_line(bf::test::bin_path(L"strict_mod.dll")) +
                      "wait-log probe started\nwait-start\n"
                      "shutdown probe_two.DLL\nunload PROBE_TWO.dll\nstatus\n"
                      "shutdown strict\nshutdown probe\nunload probe\nstatus\n"
                      "shutdown\nunload\n");
    EXPECT_EQ(run.exit_code, 0u);
    const std::vector<std::string> expected = {
        "env TMP", "env TEMP", "env LOCALAPPDATA", "env APPDATA", "env PROBE_START",
        "load probe ok", "wait-log ok", "env PROBE_START", "load probe ok", "load strict ok", "wait-log ok",
        "status probe 2 stopped by an unknown error", "status probe 0 running", "status strict 0 running",
        // The copy alone, by its file name in any case.
        "shutdown probe 0", "unload probe",
        "status probe 2 stopped by an unknown error", "status strict 0 running",
        // Once the copy is gone the bfmod name names one mod.
        "shutdown strict 0", "shutdown probe 0", "unload probe",
        "status strict 0 running",
        "shutdown strict 0", "unload strict"};
    EXPECT_EQ(run.lines, expected);
    // Each copy's own shutdown ran once: a named shutdown that reached the other copy would leave
    // one of them never shut down. strict's second shutdown has nothing left to do.
    const auto probe = bf::test::log_messages(folder.log(), "probe");
    EXPECT_EQ(lines_starting(probe, "unloaded (0 hooks removed)"), 2u) << folder.log();
    EXPECT_EQ(lines_starting(bf::test::log_messages(folder.log(), "strict"), "unloaded (0 hooks removed)"), 1u)
        << folder.log();
}

// A name that names no loaded mod, or more than one, is an error that changes nothing: the same
// file name from two folders (which the driver loads as two modules), the bfmod name of copies,
// a path, a mod not loaded.
TEST(Driver, ANameOfNoModOrOfSeveralIsAnError) {
    bf::test::scenario_folder folder(L"named_mod_errors");
    const std::wstring same_name = folder.mod_copy(L"probe_mod.dll", L"probe_mod.dll");
    const std::wstring other_name = folder.mod_copy(L"probe_mod.dll", L"probe_three.dll");
    ASSERT_FALSE(same_name.empty());
    ASSERT_FALSE(other_name.empty());
    const std::string original = bf::test::narrow(bf::test::bin_path(L"probe_mod.dll"));
    const auto run = run_standin(client(), folder.prelude() + "load " + original + "\n" +
                                               bf::test::load_line(same_name) + bf::test::load_line(other_name) +
                                               "wait-start\n"
                                               "shutdown probe\nunload probe\n"
                                               "shutdown probe_mod.dll\nunload PROBE_MOD.DLL\n"
                                               "shutdown " + original + "\nunload strict\nshutdown probe_three\n"
                                               "shutdown probe_three.dll\nshutdown\nunload\nunload probe\n");
    EXPECT_EQ(run.exit_code, 0u);
    const std::vector<std::string> expected = {
        "env TMP", "env TEMP", "env LOCALAPPDATA", "env APPDATA",
        "load probe ok", "load probe ok", "load probe ok",
        "status probe 0 running", "status probe 0 running", "status probe 0 running",
        "error: shutdown: 3 loaded mods are named probe (name one by its DLL's file name)",
        "error: unload: 3 loaded mods are named probe (name one by its DLL's file name)",
        "error: shutdown: 2 loaded mods have the file name probe_mod.dll",
        "error: unload: 2 loaded mods have the file name PROBE_MOD.DLL",
        "error: shutdown: no loaded mod is named " + original,
        "error: unload: no loaded mod is named strict",
        "error: shutdown: no loaded mod is named probe_three",
        "shutdown probe 0",
        // Nothing above changed which mods are loaded.
        "shutdown probe 0", "shutdown probe 0", "shutdown probe 0",
        "unload probe", "unload probe", "unload probe",
        "error: unload: no loaded mod is named probe"};
    EXPECT_EQ(run.lines, expected);
    EXPECT_EQ(lines_starting(bf::test::log_messages(folder.log(), "probe"), "unloaded (0 hooks removed)"), 3u)
        << folder.log();
}

}  // namespace

namespace {

unsigned long handles_of(const std::string& line) {
    unsigned long handles = 0;
    return std::sscanf(line.c_str(), "resources handles %lu committed ", &handles) == 1 ? handles : 0;
}

// The handle count follows what the process opens and closes: a loaded mod's stop event and start
// thread are counted while it is loaded and no longer once it is freed. The first cycle makes what
// the process keeps for good (the console, the log's mutex), so the counts start after it.
TEST(Driver, ResourcesCountsTheHandlesThatAModTakesAndGivesBack) {
    bf::test::scenario_folder folder(L"resources");
    const std::string cycle_start = bf::test::load_line(bf::test::bin_path(L"probe_mod.dll")) + "wait-start\n";
    const auto run = run_standin(client(), folder.prelude() + cycle_start + "shutdown\nunload\nresources\n" +
                                               cycle_start + "resources\nshutdown\nunload\nresources\n");
    ASSERT_EQ(run.lines.size(), 4u + 5u + 6u) << run.output();
    const unsigned long before = handles_of(run.lines[8]);
    const unsigned long loaded = handles_of(run.lines[11]);
    const unsigned long after = handles_of(run.lines[14]);
    ASSERT_NE(before, 0u) << run.output();
    EXPECT_GT(loaded, before) << run.output();
    EXPECT_EQ(after, before) << run.output();
}

}  // namespace
