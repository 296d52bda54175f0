// The log file shared by the mods of one game process: rotation once per run, whole lines only.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "scenario.h"

namespace {

using bf::test::scenario_folder;

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct host_case {
    const wchar_t* source;  // the stand-in executable copied
    const wchar_t* name;    // the host's file name
    bool rotates;
};

class Rotation : public ::testing::TestWithParam<host_case> {};

// Two modules (two copies of the probe) log in one process; the log of the run before is there.
TEST_P(Rotation, OncePerGameProcessAndNeverInAnotherHost) {
    const host_case& c = GetParam();
    scenario_folder folder(L"rotation");
    const std::wstring host = bf::test::copy_standin(c.source, folder.root, c.name, false);
    ASSERT_FALSE(host.empty());
    const std::wstring a = folder.mod_copy(L"probe_mod.dll", L"probe_a.dll");
    const std::wstring b = folder.mod_copy(L"probe_mod.dll", L"probe_b.dll");
    ASSERT_TRUE(bf::test::write_file(folder.log_file(), "previous run\n"));
    ASSERT_TRUE(bf::test::write_file(folder.old_log_file(), "older run\n"));
    const std::string script = folder.prelude() + bf::test::load_line(a) + bf::test::load_line(b) +
                               "wait-start\nshutdown\nunload\n";

    auto run = bf::test::run_standin(host, script);
    ASSERT_EQ(run.lines.size(), 12u) << run.output();
    std::string log = folder.log();
    EXPECT_EQ(count_of(log, "] probe started\n"), 2u) << log;
    EXPECT_EQ(count_of(log, "] unloaded (0 hooks removed)\n"), 2u) << log;
    if (c.rotates) {
        EXPECT_EQ(bf::test::read_file(folder.old_log_file()), "previous run\n");
        EXPECT_EQ(log.find("previous run"), std::string::npos);
    } else {
        EXPECT_EQ(bf::test::read_file(folder.old_log_file()), "older run\n");
        EXPECT_EQ(log.rfind("previous run\n", 0), 0u);
    }

    // The next run of the game rotates again: the previous log then holds the first run.
    run = bf::test::run_standin(host, script);
    ASSERT_EQ(run.lines.size(), 12u) << run.output();
    if (c.rotates) {
        EXPECT_EQ(bf::test::read_file(folder.old_log_file()), log);
        EXPECT_EQ(count_of(folder.log(), "] probe started\n"), 2u);
    } else {
        EXPECT_EQ(bf::test::read_file(folder.old_log_file()), "older run\n");
        EXPECT_EQ(count_of(folder.log(), "] probe started\n"), 4u);
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, Rotation,
                         ::testing::Values(host_case{L"brinefold64.exe", L"brinefold64.exe", true},
                                           host_case{L"brinefold64.exe", L"BrineFold64.EXE", true},
                                           host_case{L"server64.exe", L"SERVER64.exe", true},
                                           host_case{L"brinefold64.exe", L"modhost.exe", false},
                                           host_case{L"brinefold64.exe", L"brinefold64.exe.exe", false}),
                         [](const auto& info) { return bf::test::case_name(bf::test::narrow(info.param.name)); });

TEST(SharedLog, LinesOfManyThreadsInTwoModulesNeverInterleave) {
    scenario_folder folder(L"threads");
    const std::wstring a = folder.mod_copy(L"probe_mod.dll", L"probe_a.dll");
    const std::wstring b = folder.mod_copy(L"probe_mod.dll", L"probe_b.dll");
    const auto run = bf::test::run_standin(bf::test::bin_path(L"modhost.exe"),
                                           folder.prelude() + "env PROBE_START=threads\n" + bf::test::load_line(a) +
                                               bf::test::load_line(b) + "wait-start\nshutdown\nunload\n");
    ASSERT_EQ(run.lines.size(), 13u) << run.output();
    EXPECT_EQ(run.lines[6], "load probe ok");
    EXPECT_EQ(run.lines[9], "shutdown probe 0");

    static const std::regex line_form("[0-2][0-9]:[0-5][0-9]:[0-5][0-9] \\[probe\\] (.*)");
    static const std::regex thread_form("probe thread ([0-9A-Fa-f]+) ([0-9]+) ([0-9]+) x{80} end");
    std::map<std::string, int> next_line;  // per module and thread: the next line number expected
    std::set<std::string> modules;
    std::size_t thread_lines = 0, other_lines = 0;
    for (const std::string& line : bf::test::split_lines(folder.log())) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, line_form)) << "broken line: " << line;
        const std::string message = m[1];
        std::smatch t;
        if (std::regex_match(message, t, thread_form)) {
            const std::string key = t[1].str() + "/" + t[2].str();
            ASSERT_EQ(std::stoi(t[3]), next_line[key]++) << line;
            modules.insert(t[1]);
            ++thread_lines;
        } else {
            ASSERT_NE(message.find("thread"), 0u) << "broken line: " << line;
            ++other_lines;
        }
    }
    EXPECT_EQ(modules.size(), 2u);
    EXPECT_EQ(next_line.size(), 16u);
    EXPECT_EQ(thread_lines, 2u * 8 * 250);
    EXPECT_EQ(other_lines, 6u);  // per module: the first line, "probe stopped" and the unloaded line
}

}  // namespace
