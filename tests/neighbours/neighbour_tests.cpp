// Several mods of the family in one game, each with its own hook engine: longreach beside a mod
// that hooks one of longreach's places, in every order of start and of shutdown; two copies of
// longreach; three mods on one place; a storm of installs and removals on longreach's places while
// the game works. The game's answers stay right after each step, the other mod's calls are
// counted, and the game's own bytes are back at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "neighbour_session.h"
#include "test_support.h"

namespace {

using neighbours_test::longreach_started;
using neighbours_test::neighbour_folder;
using neighbours_test::neighbour_run;
using neighbours_test::peek_longreach_places;
using neighbours_test::run;
using lines = std::vector<std::string>;

constexpr char neighbour_started[] = "wait-log neighbour neighbour.dll: \n";
constexpr char octree_enlarged[] = "vehicle octree enlarged";

// The peek lines of a run come twice, before the mods and after their shutdowns.
void expect_places_back(const neighbour_run& r) {
    const lines peeks = r.starting("peek ");
    ASSERT_EQ(peeks.size() % 2, 0u) << r.transcript;
    ASSERT_FALSE(peeks.empty()) << r.transcript;
    const lines before(peeks.begin(), peeks.begin() + static_cast<std::ptrdiff_t>(peeks.size() / 2));
    const lines after(peeks.begin() + static_cast<std::ptrdiff_t>(peeks.size() / 2), peeks.end());
    EXPECT_EQ(after, before) << "the game's bytes are not back\n" << r.transcript;
}

// The count that the neighbour logged last for one of its items ("... called N"), -1 for none.
long long neighbour_count(const neighbour_run& r, const std::string& file, const std::string& item) {
    const std::string head = "neighbour " + file + ": " + item + " called ";
    long long count = -1;
    for (std::size_t at = r.log.find(head); at != std::string::npos; at = r.log.find(head, at + 1))
        count = std::stoll(r.log.substr(at + head.size()));
    return count;
}

struct neighbour_hook {
    const char* name;
    const char* item;  // the neighbour's item, "kind:rva"
    const char* rva;   // as longreach's log writes it
    bool counts_places;  // its count is the number of `place` commands while it is in
};

const neighbour_hook hooks[] = {
    {"CallbackOnThePartPlacement", "callback:4ac8f0", "4ac8f0", true},
    {"DetourOnThePartPlacement", "detour:4ac8f0", "4ac8f0", true},
    {"DetourOnTheBodySetUp", "detour:49a390", "49a390", false},
    {"DetourOnTheBodyTeardown", "detour:4bce00", "4bce00", false},
    {"DetourOnTheOctreeFind", "detour:8e15a0", "8e15a0", false},
    {"DetourOnTheFacePairing", "detour:488260", "488260", false},
};

struct order {
    const char* name;
    bool longreach_starts_first;
    bool longreach_stops_first;
};

const order orders[] = {
    {"LongreachFirstStopsFirst", true, true},
    {"LongreachFirstStopsLast", true, false},
    {"NeighbourFirstStopsFirst", false, false},
    {"NeighbourFirstStopsLast", false, true},
};

struct beside_case {
    neighbour_hook hook;
    order sequence;
    const wchar_t* exe;
};

std::vector<beside_case> beside_cases() {
    std::vector<beside_case> cases;
    for (const neighbour_hook& hook : hooks)
        for (const order& o : orders) cases.push_back({hook, o, L"brinefold64.exe"});
    // The dedicated server: a callback and a detour, longreach first, both shutdown orders.
    for (int h : {0, 4})
        for (int o : {0, 1}) cases.push_back({hooks[h], orders[o], L"server64.exe"});
    return cases;
}

class Beside : public testing::TestWithParam<beside_case> {};

TEST_P(Beside, EveryOrderOfStartAndShutdownKeepsTheGameRightAndGivesItsBytesBack) {
    const beside_case& c = GetParam();
    neighbour_folder folder(L"beside");
    const std::string longreach = folder.longreach() + "wait-start\n" + longreach_started;
    const std::string neighbour = folder.neighbour() + "wait-start\n" + neighbour_started;
    const std::string first_stop = c.sequence.longreach_stops_first ? "longreach.dll" : "neighbour.dll";
    const std::string second_stop = c.sequence.longreach_stops_first ? "neighbour.dll" : "longreach.dll";
    const std::string script =
        peek_longreach_places() + "env NEIGHBOUR_HOOKS=" + c.hook.item + "\n" +
        (c.sequence.longreach_starts_first ? longreach + neighbour : neighbour + longreach) +
        "body new\nplace 1 300 0 0\nplace 1 10 0 0\nfind 1 10 0 0\nbody new\nbody free 2\n"
        "build 1000 2 5000\n"
        "shutdown " + first_stop + "\n"
        "place 1 20 0 0\nfind 1 20 0 0\nbuild 1000 0 5000\n"
        "shutdown " + second_stop + "\n"
        "place 1 30 0 0\nfind 1 30 0 0\nbody free 1\n" +
        peek_longreach_places() + "unload\n";
    const neighbour_run r = run(folder, script, c.exe);
    ASSERT_TRUE(r.ran) << r.transcript;

    const bool enlarged = r.log.find(octree_enlarged) != std::string::npos;
    if (c.sequence.longreach_starts_first) {
        EXPECT_TRUE(enlarged) << r.transcript;
    } else {
        // longreach finds the place changed, says which mod's doing it is, and leaves it alone.
        EXPECT_NE(r.log.find(std::string("another mod has changed the game's code at ") + c.hook.rva), std::string::npos)
            << r.transcript;
    }
    const lines expected = {
        enlarged ? "place 1 300 0 0 placed" : "place 1 300 0 0 not placed",
        "place 1 10 0 0 placed",
        "place 1 20 0 0 placed",
        "place 1 30 0 0 placed",
    };
    EXPECT_EQ(r.starting("place "), expected) << r.transcript;
    EXPECT_EQ(r.starting("find "), (lines{"find 1 10 0 0 found", "find 1 20 0 0 found", "find 1 30 0 0 found"}))
        << r.transcript;
    // The stuck faces' build finishes while longreach's face watch is on; a neighbour that took the
    // face pairing first keeps the watch off, and the game's build hangs as without the mod.
    const bool watched = r.log.find("a face of a vehicle build that finds no partner is left out") != std::string::npos;
    EXPECT_EQ(watched, c.sequence.longreach_starts_first || std::string(c.hook.rva) != "488260") << r.transcript;
    const lines builds = r.starting("build ");
    ASSERT_EQ(builds.size(), 2u) << r.transcript;
    EXPECT_EQ(builds[0].find("build 1000 2 finished"), watched ? 0u : std::string::npos) << r.transcript;
    EXPECT_EQ(builds[1].find("build 1000 0 finished"), 0u) << r.transcript;
    EXPECT_EQ(r.starting("shutdown "),
              (lines{"shutdown " + std::string(c.sequence.longreach_stops_first ? "longreach 0" : "neighbour 0"),
                     "shutdown " + std::string(c.sequence.longreach_stops_first ? "neighbour 0" : "longreach 0")}))
        << r.transcript;

    const std::string item = c.hook.item;
    const long long counted = neighbour_count(r, "neighbour.dll", item.substr(0, item.find(':')) + " " + c.hook.rva);
    if (c.hook.counts_places) {
        // Every placement while the neighbour was in: two, and one more when longreach stopped first.
        EXPECT_EQ(counted, c.sequence.longreach_stops_first ? 3 : 2) << r.transcript;
    } else {
        EXPECT_GT(counted, 0) << r.transcript;
    }
    expect_places_back(r);
}

INSTANTIATE_TEST_SUITE_P(Neighbours, Beside, testing::ValuesIn(beside_cases()),
                         [](const testing::TestParamInfo<beside_case>& info) {
                             return std::string(info.param.hook.name) + "_" + info.param.sequence.name +
                                    (info.param.exe == std::wstring(L"server64.exe") ? "_Server" : "");
                         });

// What each feature logs once it has changed the game: across both copies, each appears once.
const char* const feature_lines[] = {
    "the editor camera zooms out to 500 m",
    "the game's byte streams hold 64 MiB",
    "a face of a vehicle build that finds no partner is left out",
    "the editor cursor now reaches 511 cells",
    "vehicle bodies built from now on have an octree",
};

// Two copies of longreach (a player who installed it twice): one after the other, and both
// starting at once. Whichever copy set a feature up owns it; the other leaves it alone, and the
// game works as with one copy.
TEST(TwoCopies, OneAfterTheOtherAndAtOnceTenTimesEachSetUpEveryFeatureOnce) {
    for (int round = 0; round < 20; ++round) {
        const bool at_once = round >= 10;
        const bool second_stops_first = round % 2 == 1;
        neighbour_folder folder(L"two_copies");
        const std::string second = folder.longreach(L"longreach2.dll");
        const std::string loads =
            at_once ? folder.longreach() + second + "wait-start\n"
                          "wait-log longreach status: failed|NOT STARTED\n"
                          "wait-log longreach status: cursor limit\n"
                    : folder.longreach() + "wait-start\n" + longreach_started + second + "wait-start\n" +
                          "wait-log longreach status: failed|NOT STARTED\n";
        const std::string script =
            peek_longreach_places() + loads +
            "cursor 300 0 0\nzoom 500\nspawn 40\nbuild 1000 2 5000\nbody new\nplace 1 300 0 0\nfind 1 300 0 0\n"
            "body free 1\n" +
            (second_stops_first ? "shutdown longreach2.dll\nshutdown longreach.dll\n"
                                : "shutdown longreach.dll\nshutdown longreach2.dll\n") +
            "cursor 300 0 0\n" + peek_longreach_places() + "unload\n";
        const neighbour_run r = run(folder, script);
        SCOPED_TRACE(std::string(at_once ? "at once, round " : "one after the other, round ") + std::to_string(round));
        ASSERT_TRUE(r.ran) << r.transcript;
        for (const char* line : feature_lines) EXPECT_EQ(r.log_count(line), 1u) << line << "\n" << r.transcript;
        EXPECT_EQ(r.starting("cursor "), (lines{"cursor 300 0 0 accepted", "cursor 300 0 0 refused"})) << r.transcript;
        EXPECT_EQ(r.starting("zoom "), lines{"zoom 500: camera at 500 m"}) << r.transcript;
        EXPECT_EQ(r.starting("place "), lines{"place 1 300 0 0 placed"}) << r.transcript;
        EXPECT_EQ(r.starting("find "), lines{"find 1 300 0 0 found"}) << r.transcript;
        ASSERT_EQ(r.starting("build ").size(), 1u) << r.transcript;
        EXPECT_NE(r.starting("build ")[0].find("finished"), std::string::npos) << r.transcript;
        EXPECT_EQ(r.starting("shutdown ").size(), 2u) << r.transcript;
        for (const std::string& line : r.starting("shutdown "))
            EXPECT_EQ(line, "shutdown longreach 0") << r.transcript;
        expect_places_back(r);
    }
}

// A copy that found every place taken says so in its status.
TEST(TwoCopies, TheCopyThatChangedNothingSaysSoInItsStatus) {
    neighbour_folder folder(L"copy_status");
    const std::string script = folder.longreach() + "wait-start\n" + longreach_started +
                               folder.longreach(L"longreach2.dll") +
                               "wait-start\nwait-log longreach status: failed|NOT STARTED\nstatus\nshutdown\nunload\n";
    const neighbour_run r = run(folder, script);
    ASSERT_TRUE(r.ran) << r.transcript;
    // One line from the first wait-start, two from the second, and the two of `status`.
    const lines status = r.starting("status ");
    ASSERT_EQ(status.size(), 5u) << r.transcript;
    EXPECT_EQ(status[3], "status longreach 0 running") << r.transcript;
    const bool not_started = r.log.find("NOT STARTED") != std::string::npos;
    EXPECT_EQ(status[4], not_started ? "status longreach 2 not started: the game does not match the mapping"
                                     : "status longreach 1 running, changed nothing: another mod had changed the "
                                       "game's code first")
        << r.transcript;
}

// Three mods of the family on one place, without longreach: every order of shutdown gives the
// calls to the ones still in and the game's bytes back at the end.
TEST(ThreeOnOnePlace, EveryOrderOfShutdownKeepsTheOthersCalledAndGivesTheBytesBack) {
    const char* const kinds[] = {"callback", "detour"};
    std::array<int, 3> stop = {0, 1, 2};
    for (const char* kind : kinds) {
        do {
            neighbour_folder folder(L"three");
            const std::wstring files[3] = {L"neighbour.dll", L"neighbour2.dll", L"neighbour3.dll"};
            std::string script = "peek 4ac8f0 16\nenv NEIGHBOUR_HOOKS=" + std::string(kind) + ":4ac8f0\n";
            for (const std::wstring& file : files)
                script += folder.neighbour(file) + "wait-start\nwait-log neighbour " + bf::test::narrow(file) + ": \n";
            script += "body new\nplace 1 1 0 0\n";
            for (int k = 0; k < 3; ++k)
                script += "shutdown " + bf::test::narrow(files[stop[k]]) + "\nplace 1 " + std::to_string(k + 2) + " 0 0\n";
            script += "peek 4ac8f0 16\nunload\n";
            const neighbour_run r = run(folder, script);
            SCOPED_TRACE(std::string(kind) + " stops " + std::to_string(stop[0]) + std::to_string(stop[1]) +
                         std::to_string(stop[2]));
            ASSERT_TRUE(r.ran) << r.transcript;
            EXPECT_EQ(r.starting("place "), (lines{"place 1 1 0 0 placed", "place 1 2 0 0 placed",
                                                   "place 1 3 0 0 placed", "place 1 4 0 0 placed"}))
                << r.transcript;
            // The k-th to stop saw the first placement and the k after it.
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(neighbour_count(r, bf::test::narrow(files[stop[k]]), std::string(kind) + " 4ac8f0"), k + 1)
                    << r.transcript;
            expect_places_back(r);
        } while (std::next_permutation(stop.begin(), stop.end()));
    }
}

// Another mod's engine installs and removes hooks on longreach's places round after round while
// the game's octree and face pairing work on several threads.
TEST(Storm, AnotherEnginesStormOnLongreachsPlacesLeavesTheGameRight) {
    neighbour_folder folder(L"storm");
    const std::string script = peek_longreach_places() + folder.longreach() + "wait-start\n" + longreach_started +
                               "env NEIGHBOUR_HOOKS=storm:8e15a0/4ac8f0/488260/49a390\n" + folder.neighbour() +
                               "wait-start\n" + neighbour_started +
                               "churn 4 2 300\nbuilds 4 1000 2 5000\nchurn 4 2 300\nbuilds 4 1000 0 5000\n"
                               "shutdown neighbour.dll\nshutdown longreach.dll\n" +
                               peek_longreach_places() + "unload\n";
    const neighbour_run r = run(folder, script, L"brinefold64.exe", 240000);
    ASSERT_TRUE(r.ran) << r.transcript;
    for (const std::string& line : r.starting("churn ")) EXPECT_NE(line.find(", wrong 0"), std::string::npos) << r.transcript;
    EXPECT_EQ(r.starting("builds "), (lines{"builds 4 1000 2: 4 finished, 0 hung", "builds 4 1000 0: 4 finished, 0 hung"}))
        << r.transcript;
    EXPECT_EQ(r.starting("shutdown "), (lines{"shutdown neighbour 0", "shutdown longreach 0"})) << r.transcript;
    EXPECT_NE(r.log.find("neighbour neighbour.dll: storm 8e15a0/4ac8f0/488260/49a390 rounds "), std::string::npos)
        << r.transcript;
    EXPECT_EQ(r.log.find("rounds 0 "), std::string::npos) << "the storm never ran a round\n" << r.transcript;
    EXPECT_NE(r.log.find(" failed 0"), std::string::npos) << r.transcript;
    expect_places_back(r);
}

}  // namespace
