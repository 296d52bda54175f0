// The report of logs that the stand-in game writes with the sampler and the profile on: a client or
// a server alone, and a client and a local server at once in one log (with the previous log that
// the second one's start made). Every number of the report is checked against the log lines it
// comes from, read here on their own, and against the work each process was given.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "game/translation.h"
#include "report/log_files.h"
#include "report/page.h"
#include "scenario.h"

namespace {

using bf::report::game_build;
using bf::report::log_report;
using bf::report::session_record;
using bf::test::scenario_folder;

// The stand-in's busy work, where a sampler sees the game's threads (client RVA).
constexpr std::uint32_t busy_heavy = 0xa40000;
// The game's single find that the driver's find command calls, by client RVA and length.
constexpr std::uint32_t part_find = 0x8d3a80, part_find_length = 0xa0;

const std::string diagnosis_settings = "[workbench]\r\nlarge_vehicles = 1\r\nsampler = 1\r\nprofile = 1\r\n";
const std::string after_start = "wait-start\nwait-log longreach status: cursor limit\n";

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

void write_settings(const scenario_folder& folder, const std::string& settings) {
    ASSERT_TRUE(folder.write_settings(settings));
}

// The work of one process: body 1 is built before the mod (the game's tree, whose finds are
// sampled by call site), body 2 after it (a large tree); then the game's threads are busy long
// enough for two sampler periods.
struct process_work {
    const wchar_t* exe;
    unsigned large_finds;  // twice, before and after the busy work
    unsigned game_finds;
    unsigned busy_threads;
};

std::string script_of(const scenario_folder& folder, const process_work& w) {
    // Each busy phase of the octree has finds on the game's tree too: their sampled call sites are
    // what tells the phase's summary to its process when both run at once.
    const std::string finds = "time " + std::to_string(w.large_finds) + " find 2 300 0 0\ntime " +
                              std::to_string(w.game_finds) + " find 1 10 20 30\n";
    return folder.prelude() + "body new\nplace 1 10 20 30\n" + bf::test::load_line(bf::test::bin_path(L"longreach.dll")) +
           after_start + "body new\nplace 2 300 0 0\n" + finds + "busy " + std::to_string(w.busy_threads) +
           " 11000\n" + finds + "wait 1000\nshutdown\nunload\n";
}

bool ran_whole(const bf::test::run_result& run) {
    return run.started && !run.timed_out && run.exit_code == 0 && !run.lines.empty() &&
           run.lines.back() == "unload longreach";
}

// --- the log read here on its own: one process's lines in order

struct logged_period {
    unsigned long long all = 0, game = 0;
    std::map<std::uint32_t, unsigned> places;
};

struct logged_lines {
    std::vector<logged_period> periods;
    unsigned long long large_finds = 0, game_finds = 0;  // over every summary
    std::size_t summaries = 0;
    std::vector<std::uint32_t> sites;
};

logged_lines read_alone(const std::string& log) {
    logged_lines out;
    for (const std::string& message : bf::test::log_messages(log, "longreach")) {
        logged_period p;
        unsigned rva = 0, count = 0;
        double seconds = 0, share = 0;
        unsigned long long large = 0, game = 0;
        char name[16] = {};
        if (std::sscanf(message.c_str(), "sampler: %lf s, %llu samples, %llu in the game's code", &seconds, &p.all,
                        &p.game) == 3) {
            out.periods.push_back(p);
        } else if (std::sscanf(message.c_str(), "sampler:   %x  %u  (%lf %%)", &rva, &count, &share) == 3) {
            out.periods.back().places[rva] += count;
        } else if (message.rfind("longreach profile: busy phase", 0) == 0) {
            ++out.summaries;
        } else if (std::sscanf(message.c_str(), "longreach profile:   %15s large trees %llu calls %*f ms (%*f us each) | "
                                                "game trees %llu",
                               name, &large, &game) == 3 &&
                   std::string(name) == "find") {
            out.large_finds += large;
            out.game_finds += game;
        } else if (std::sscanf(message.c_str(), "longreach profile:     find from %x", &rva) == 1) {
            out.sites.push_back(rva);
        }
    }
    return out;
}

// The busy work's and the find's places as the given build runs them.
std::uint32_t build_rva(std::uint32_t client_rva, game_build build) {
    return build == game_build::server ? bf::game::translate_rva(client_rva).value_or(0) : client_rva;
}

std::string describe(const log_report& r) {
    std::string text;
    for (const std::string& line : bf::report::report_summary(r)) text += line + "\n";
    return text;
}

// What the report says of the session of one process, against the work it was given: its build,
// its shutdown, the busy work at the top of every period, and the finds of every summary added up.
void expect_session(const session_record& s, const process_work& w, game_build build) {
    EXPECT_EQ(s.build(), build);
    EXPECT_TRUE(s.ended);
    EXPECT_EQ(s.end_line, "unloaded (0 hooks removed)");
    EXPECT_TRUE(s.sampler_on);
    EXPECT_TRUE(s.profile_on);
    ASSERT_FALSE(s.periods.empty());
    for (const auto& period : s.periods) EXPECT_EQ(period.places.front().rva, build_rva(busy_heavy, build));
    unsigned long long large = 0, game = 0;
    std::size_t sites = 0;
    for (const auto& summary : s.summaries) {
        large += summary.operations[0].calls[bf::report::large_trees];
        game += summary.operations[0].calls[bf::report::game_trees];
        // The game tree's finds came from the game's single find.
        for (const auto& site : summary.sites) {
            ++sites;
            EXPECT_GE(site.rva, build_rva(part_find, build));
            EXPECT_LT(site.rva, build_rva(part_find, build) + part_find_length);
        }
    }
    EXPECT_EQ(large, 2ull * w.large_finds);
    EXPECT_EQ(game, 2ull * w.game_finds);
    EXPECT_GT(sites, 0u);
}

// Each period as logged, each place with its count.
void expect_periods(const session_record& s, const logged_lines& alone) {
    ASSERT_EQ(s.periods.size(), alone.periods.size());
    for (std::size_t i = 0; i < s.periods.size(); ++i) {
        SCOPED_TRACE("period " + std::to_string(i + 1));
        EXPECT_EQ(s.periods[i].all, alone.periods[i].all);
        EXPECT_EQ(s.periods[i].game, alone.periods[i].game);
        std::map<std::uint32_t, unsigned> places;
        for (const auto& p : s.periods[i].places) places[p.rva] += static_cast<unsigned>(p.count);
        EXPECT_EQ(places, alone.periods[i].places);
    }
}

// The page holds a bar for each period and a row for each place of the session.
void expect_page_rows(const std::string& page, const session_record& s) {
    std::size_t bars = 0;
    for (std::size_t at = page.find("<g class=\"period\""); at != std::string::npos;
         at = page.find("<g class=\"period\"", at + 1))
        ++bars;
    std::size_t periods = s.periods.size();
    EXPECT_GE(bars, periods);
    for (const auto& p : s.periods)
        for (const auto& place : p.places)
            EXPECT_NE(page.find("<tr data-rva=\"" + hex(place.rva) + "\">"), std::string::npos) << hex(place.rva);
}

class OneProcess : public ::testing::TestWithParam<game_build> {};

TEST_P(OneProcess, ReportsEveryPeriodAndSummaryOfItsLogAndTheBuildItRan) {
    const game_build build = GetParam();
    scenario_folder folder(L"report_one");
    write_settings(folder, diagnosis_settings);
    const process_work work = {build == game_build::server ? L"server64.exe" : L"brinefold64.exe", 1500, 512, 3};
    const auto run = bf::test::run_standin(bf::test::bin_path(work.exe), script_of(folder, work));
    ASSERT_TRUE(ran_whole(run)) << run.output();
    const std::string log = folder.log();

    const log_report r = bf::report::read_log_files({folder.log_file()});
    ASSERT_FALSE(r.notes.damaged()) << describe(r);
    ASSERT_EQ(r.sessions.size(), 1u) << describe(r) << log;
    const session_record& s = r.sessions[0];
    EXPECT_TRUE(s.start_seen);
    EXPECT_EQ(s.start_line, "loaded (game at 0x140000000, mapping 1.15.27 build 26998475)");
    EXPECT_EQ(s.statuses.back(), "longreach status: cursor limit 511 cells (+-127.8 m), vehicle octree enlarged (EXPERIMENTAL)");
    EXPECT_EQ(s.uncertain, 0u);
    expect_session(s, work, build);
    const logged_lines alone = read_alone(log);
    expect_periods(s, alone);
    EXPECT_EQ(s.summaries.size(), alone.summaries);
    std::vector<std::uint32_t> sites;
    for (const auto& summary : s.summaries)
        for (const auto& site : summary.sites) sites.push_back(site.rva);
    EXPECT_EQ(sites, alone.sites);
    if (HasFailure()) std::printf("%s", log.c_str());
    expect_page_rows(bf::report::report_page(r), s);
}

INSTANTIATE_TEST_SUITE_P(Builds, OneProcess, ::testing::Values(game_build::client, game_build::server),
                         [](const auto& info) { return std::string(info.param == game_build::server ? "Server" : "Client"); });

// In a log that two processes wrote, the samples of each one's busy work: the stand-in's client and
// server run it at their own RVAs.
unsigned long long busy_samples(const std::string& log, std::uint32_t rva) {
    unsigned long long sum = 0;
    for (const std::string& message : bf::test::log_messages(log, "longreach")) {
        unsigned place = 0, count = 0;
        double share = 0;
        if (std::sscanf(message.c_str(), "sampler:   %x  %u  (%lf %%)", &place, &count, &share) == 3 && place == rva)
            sum += count;
    }
    return sum;
}

unsigned long long busy_samples(const session_record& s, std::uint32_t rva) {
    unsigned long long sum = 0;
    for (const auto& period : s.periods)
        for (const auto& place : period.places) sum += place.rva == rva ? place.count : 0;
    return sum;
}

TEST(TwoProcesses, AClientAndALocalServerInOneLogAreToldApart) {
    scenario_folder folder(L"report_two");
    write_settings(folder, diagnosis_settings);
    const process_work client = {L"brinefold64.exe", 3000, 256, 4};
    const process_work server = {L"server64.exe", 1200, 768, 2};
    bf::test::run_result runs[2];
    std::thread first([&] { runs[0] = bf::test::run_standin(bf::test::bin_path(client.exe), script_of(folder, client)); });
    // The server starts a moment after the client's start is done, as a local server starts from
    // the game, and moves the client's lines so far into the previous log. (Without that log, a
    // process whose start is not in the lines is told from a session that starts in them by its
    // places, once that session has reported its own, or by the time: a report that began before a
    // session's start is not that session's; two starts in one second are not told apart so.)
    // Late enough that the client's first busy phase of the octree has had its summary before the
    // server's first one begins: the two processes' summaries then never overlap in time.
    for (int waited = 0; waited < 200 && folder.log().find("longreach status: cursor limit") == std::string::npos; ++waited)
        Sleep(50);
    Sleep(6000);
    runs[1] = bf::test::run_standin(bf::test::bin_path(server.exe), script_of(folder, server));
    first.join();
    ASSERT_TRUE(ran_whole(runs[0])) << runs[0].output();
    ASSERT_TRUE(ran_whole(runs[1])) << runs[1].output();
    const std::string old_log = bf::test::read_file(folder.old_log_file()), log = folder.log();
    ASSERT_NE(old_log.find("] loaded (game at"), std::string::npos) << old_log;

    const log_report both = bf::report::read_log_files({folder.old_log_file(), folder.log_file()});
    ASSERT_EQ(both.sessions.size(), 2u) << describe(both) << old_log << "--\n" << log;
    EXPECT_FALSE(both.notes.damaged());
    // The client started first.
    const session_record& c = both.sessions[0];
    const session_record& s = both.sessions[1];
    EXPECT_TRUE(c.start_seen && s.start_seen);
    EXPECT_LT(c.first, s.first + 1);
    expect_session(c, client, game_build::client);
    expect_session(s, server, game_build::server);
    // Each one's busy work in its own session, none in the other's; every period is one session's.
    const std::string all = old_log + log;
    for (std::uint32_t rva : {busy_heavy, busy_heavy + 0x100}) {
        const std::uint32_t on_server = build_rva(rva, game_build::server);
        EXPECT_EQ(busy_samples(c, rva), busy_samples(all, rva)) << hex(rva);
        EXPECT_EQ(busy_samples(s, on_server), busy_samples(all, on_server)) << hex(on_server);
        EXPECT_EQ(busy_samples(c, on_server), 0u);
        EXPECT_EQ(busy_samples(s, rva), 0u);
    }
    EXPECT_EQ(c.periods.size() + s.periods.size(), read_alone(all).periods.size());
    // Every summary of the log is one session's.
    EXPECT_EQ(c.summaries.size() + s.summaries.size(), read_alone(all).summaries);
    if (HasFailure()) std::printf("%s--\n%s", old_log.c_str(), log.c_str());

    // Without the previous log the client's session has no start, and is told apart all the same.
    const log_report later = bf::report::read_log_files({folder.log_file()});
    ASSERT_EQ(later.sessions.size(), 2u) << describe(later);
    int clients = 0, servers = 0;
    for (const session_record& session : later.sessions) {
        clients += session.build() == game_build::client;
        servers += session.build() == game_build::server;
        EXPECT_TRUE(session.ended);
        EXPECT_EQ(session.start_seen, session.build() == game_build::server) << describe(later);
        EXPECT_EQ(session.periods.front().places.front().rva, build_rva(busy_heavy, session.build()));
    }
    EXPECT_EQ(clients, 1);
    EXPECT_EQ(servers, 1);
}

}  // namespace
