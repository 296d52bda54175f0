// The log file shared by the mods of one game process: rotation once per run, whole lines only.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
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

// What the probe's "threads" start left in a log text: every line whole, and each thread's lines
// once and in order (a line lost, doubled or merged into another breaks that).
struct thread_lines {
    std::set<std::string> processes;
    std::set<std::string> modules;  // process and module
    std::size_t threads = 0;
    std::size_t lines = 0;
    std::size_t other_lines = 0;
    std::size_t process_changes = 0;  // between one thread line and the next
};

void read_thread_lines(const std::string& log, thread_lines& seen) {
    static const std::regex line_form("[0-2][0-9]:[0-5][0-9]:[0-5][0-9] \\[probe\\] (.*)");
    static const std::regex thread_form("probe thread ([0-9]+) ([0-9A-Fa-f]+) ([0-9]+) ([0-9]+) x{80} end");
    std::map<std::string, int> next_line;  // per process, module and thread: the next line number
    std::string last_process;
    for (const std::string& line : bf::test::split_lines(log)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, line_form)) << "broken line: " << line;
        const std::string message = m[1];
        std::smatch t;
        if (std::regex_match(message, t, thread_form)) {
            const std::string module = t[1].str() + "/" + t[2].str();
            ASSERT_EQ(std::stoi(t[4]), next_line[module + "/" + t[3].str()]++) << line;
            seen.processes.insert(t[1]);
            seen.modules.insert(module);
            if (!last_process.empty() && last_process != t[1]) ++seen.process_changes;
            last_process = t[1];
            ++seen.lines;
        } else {
            ASSERT_NE(message.find("thread"), 0u) << "broken line: " << line;
            ++seen.other_lines;
        }
    }
    for (const auto& [key, count] : next_line) {
        EXPECT_EQ(count, 250) << key;
        ++seen.threads;
    }
}

std::string threads_script(const scenario_folder& folder, const std::wstring& a, const std::wstring& b) {
    return folder.prelude() + "env PROBE_START=threads\n" + bf::test::load_line(a) + bf::test::load_line(b) +
           "wait-start\nshutdown\nunload\n";
}

TEST(SharedLog, LinesOfManyThreadsInTwoModulesNeverInterleave) {
    scenario_folder folder(L"threads");
    const std::wstring a = folder.mod_copy(L"probe_mod.dll", L"probe_a.dll");
    const std::wstring b = folder.mod_copy(L"probe_mod.dll", L"probe_b.dll");
    const auto run = bf::test::run_standin(bf::test::bin_path(L"modhost.exe"), threads_script(folder, a, b));
    ASSERT_EQ(run.lines.size(), 13u) << run.output();
    EXPECT_EQ(run.lines[6], "load probe ok");
    EXPECT_EQ(run.lines[9], "shutdown probe 0");

    thread_lines seen;
    read_thread_lines(folder.log(), seen);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(seen.modules.size(), 2u);
    EXPECT_EQ(seen.threads, 16u);
    EXPECT_EQ(seen.lines, 2u * 8 * 250);
    EXPECT_EQ(seen.other_lines, 6u);  // per module: the first line, "probe stopped" and the unloaded line
}

// A client and a dedicated server on one machine share the temporary folder and so the log: the
// append lock holds across processes. Each game process moves the log aside once, at its first
// line, so the lines are in the log and the previous log together.
TEST(SharedLog, TwoGameProcessesWithTwoModulesEachKeepEveryLineWholeAndOnce) {
    scenario_folder folder(L"two_processes");
    const std::wstring mods[4] = {folder.mod_copy(L"probe_mod.dll", L"probe_a.dll"),
                                  folder.mod_copy(L"probe_mod.dll", L"probe_b.dll"),
                                  folder.mod_copy(L"probe_mod.dll", L"probe_c.dll"),
                                  folder.mod_copy(L"probe_mod.dll", L"probe_d.dll")};
    bf::test::run_result runs[2];
    std::thread server([&] {
        runs[1] = bf::test::run_standin(bf::test::bin_path(L"server64.exe"), threads_script(folder, mods[2], mods[3]));
    });
    runs[0] = bf::test::run_standin(bf::test::bin_path(L"brinefold64.exe"), threads_script(folder, mods[0], mods[1]));
    server.join();
    for (const auto& run : runs) {
        ASSERT_EQ(run.lines.size(), 13u) << run.output();
        EXPECT_EQ(run.lines[9], "shutdown probe 0");
        EXPECT_EQ(run.lines[10], "shutdown probe 0");
    }

    thread_lines seen;
    read_thread_lines(bf::test::read_file(folder.old_log_file()) + folder.log(), seen);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(seen.processes.size(), 2u);
    EXPECT_EQ(seen.modules.size(), 4u);
    EXPECT_EQ(seen.threads, 32u);
    EXPECT_EQ(seen.lines, 2u * 2 * 8 * 250);
    EXPECT_EQ(seen.other_lines, 12u);
    EXPECT_GE(seen.process_changes, 2u) << "the two processes did not log at the same time";
}

}  // namespace
