// The stand-in game's vehicle octree without a mod, end to end through the driver on the client
// and the server: the game's code at the places the large octree depends on, placement within
// +-255 and the refusal beyond, find, unplace, range, bounds and walk against what was placed,
// the box checks that bound the range query and the bounds, churn on many threads, the find that
// differs at one size, timing, the driver's errors, and (with a test mod watching the seven
// operations) the game's root calls and recursion.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "octree/install.h"
#include "octree/operations.h"
#include "octree/placement.h"
#include "test_support.h"

namespace {

namespace octree = bf::octree;
using lines = std::vector<std::string>;

struct build {
    const wchar_t* exe;
    const char* name;
};
void PrintTo(const build& b, std::ostream* out) { *out << b.name; }

class OctreeGame : public ::testing::TestWithParam<build> {
protected:
    // What the game printed for a script; the run itself must have gone well.
    lines run(const std::string& script) {
        const bf::test::run_result result = bf::test::run_standin(bf::test::bin_path(GetParam().exe), script);
        EXPECT_TRUE(result.started && !result.timed_out && result.exit_code == 0)
            << "exit " << result.exit_code << "\n" << result.output();
        return result.lines;
    }
};

struct cell {
    int x, y, z;
    bool operator<(const cell& o) const { return std::tie(x, y, z) < std::tie(o.x, o.y, o.z); }
};

std::string words(const cell& c) {
    return std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z);
}

std::string hex_bytes(std::int32_t value) {
    char text[16];
    const auto v = static_cast<std::uint32_t>(value);
    std::snprintf(text, sizeof text, "%02x %02x %02x %02x", v & 0xff, v >> 8 & 0xff, v >> 16 & 0xff, v >> 24);
    return text;
}

std::string rva_text(std::uint32_t rva) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", rva);
    return text;
}

// Bytes as the driver's peek prints them.
std::string peek_text(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char pair[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : " %02x", bytes[i]);
        text += pair;
    }
    return text;
}

// The places that the mod's large octree checks hold the game's bytes.
TEST_P(OctreeGame, TheTreeCodeTheInsertChecksAndTheBoxChecksAreInPlace) {
    std::string script;
    lines expected;
    for (const bf::patch::code_place& code : octree::tree_code_signatures) {
        script += "peek " + rva_text(code.rva) + " " + std::to_string(code.length) + "\n";
        expected.push_back("peek " + rva_text(code.rva) + " " + peek_text(code.bytes, code.length));
    }
    std::uint8_t game_check[octree::insert_check_size];
    octree::insert_check_bytes(octree::game_part_limit, game_check);
    for (std::uint32_t rva : octree::insert_check_rvas) {
        script += "peek " + rva_text(rva) + " 10\n";
        expected.push_back("peek " + rva_text(rva) + " " + peek_text(game_check, octree::insert_check_size));
    }
    for (const octree::box_check& check : octree::box_checks) {
        script += "peek " + rva_text(check.rva) + " 2\n";
        expected.push_back("peek " + rva_text(check.rva) + " " + peek_text(octree::box_check_opcode, 2));
        script += "peek " + rva_text(check.rva + check.immediate_offset) + " 4\n";
        expected.push_back("peek " + rva_text(check.rva + check.immediate_offset) + " " + hex_bytes(check.game_value));
    }
    EXPECT_EQ(run(script), expected);
}

// The insert checks take -255 to 255 on each axis; a cell that holds a part takes no other.
TEST_P(OctreeGame, PlacesPartsWithinTheGameLimitAndRefusesTheCellsBeyond) {
    const struct {
        cell at;
        bool placed;
    } cases[] = {
        {{0, 0, 0}, true},          {{255, -255, 255}, true},  {{-255, 255, -255}, true},
        {{255, 255, 255}, true},    {{-255, -255, -255}, true}, {{-1, 0, -1}, true},
        {{256, 0, 0}, false},       {{0, -256, 0}, false},      {{0, 0, 256}, false},
        {{-256, 0, 0}, false},      {{0, 0, -256}, false},      {{511, -511, 511}, false},
        {{0, 0, 0}, false},  // taken
    };
    std::string script = "body new\n";
    lines expected = {"body 1"};
    for (const auto& c : cases) {
        script += "place 1 " + words(c.at) + "\n";
        expected.push_back("place 1 " + words(c.at) + (c.placed ? " placed" : " not placed"));
    }
    // Inside the tree's cube a refused cell stays empty; the placed ones are found, in every octant.
    for (const auto& c : cases) {
        if (c.at.x > 255 || c.at.y > 255 || c.at.z > 255 || c.at.x < -256 || c.at.y < -256 || c.at.z < -256)
            continue;
        script += "find 1 " + words(c.at) + "\n";
        const bool there = c.placed || (c.at.x == 0 && c.at.y == 0 && c.at.z == 0);
        expected.push_back("find 1 " + words(c.at) + (there ? " found" : " none"));
    }
    script += "walk 1\n";
    expected.push_back("walk 1: 6 parts, depth 9, 0 misplaced");
    EXPECT_EQ(run(script), expected);
}

// Distinct cells in +-255, among them the cube's corners and cells next to the octant borders.
std::vector<cell> fixture_cells() {
    std::set<cell> cells = {{0, 0, 0},      {-1, -1, -1},     {255, 255, 255}, {-255, -255, -255},
                            {255, -255, 0}, {-1, 0, 1},       {127, 128, -128}, {-129, 64, 200}};
    std::uint32_t state = 12345;
    while (cells.size() < 160) {
        int v[3];
        for (int& x : v) {
            state = state * 1103515245u + 12345u;
            x = static_cast<int>(state >> 8) % 511 - 255;
        }
        cells.insert({v[0], v[1], v[2]});
    }
    return {cells.begin(), cells.end()};
}

struct box {
    cell low, high;
};

const box boxes[] = {
    {{-255, -255, -255}, {255, 255, 255}},
    {{-1000, -1000, -1000}, {1000, 1000, 1000}},
    {{0, 0, 0}, {255, 255, 255}},
    {{-255, -255, -255}, {-1, -1, -1}},
    {{-1, -1, -1}, {0, 0, 0}},
    {{127, 128, -128}, {127, 128, -128}},  // one part's cell: the bounds are included
    {{-50, -255, -255}, {50, 255, 255}},
    {{10, 0, 0}, {0, 10, 10}},             // lowest above highest: empty
    {{300, -255, -255}, {400, 255, 255}},  // beyond the cube
};

bool inside(const cell& c, const box& b) {
    return c.x >= b.low.x && c.x <= b.high.x && c.y >= b.low.y && c.y <= b.high.y && c.z >= b.low.z &&
           c.z <= b.high.z;
}

// The lines that range, bounds and walk give for the parts of body 1, worked out from the cells.
void expect_queries(const std::vector<cell>& parts, std::string& script, lines& expected) {
    for (const box& b : boxes) {
        const std::string text = "range 1 " + words(b.low) + " " + words(b.high);
        script += text + "\n";
        const auto count = std::count_if(parts.begin(), parts.end(), [&](const cell& c) { return inside(c, b); });
        expected.push_back(text + ": " + std::to_string(count) + " parts");
    }
    script += "bounds 1\nwalk 1\n";
    if (parts.empty()) {
        expected.push_back("bounds 1: empty");
        expected.push_back("walk 1: 0 parts, depth 0, 0 misplaced");
        return;
    }
    cell low = parts[0], high = parts[0];
    for (const cell& c : parts) {
        low = {std::min(low.x, c.x), std::min(low.y, c.y), std::min(low.z, c.z)};
        high = {std::max(high.x, c.x), std::max(high.y, c.y), std::max(high.z, c.z)};
    }
    expected.push_back("bounds 1: " + words(low) + " " + words(high));
    expected.push_back("walk 1: " + std::to_string(parts.size()) + " parts, depth 9, 0 misplaced");
}

TEST_P(OctreeGame, FindUnplaceRangeBoundsAndWalkAgreeWithWhatWasPlaced) {
    const std::vector<cell> cells = fixture_cells();
    std::string script = "body new\nbody new\n";
    lines expected = {"body 1", "body 2"};
    for (const cell& c : cells) {
        script += "place 1 " + words(c) + "\n";
        expected.push_back("place 1 " + words(c) + " placed");
    }
    expect_queries(cells, script, expected);
    // Body 2 shares nothing with body 1.
    script += "find 2 0 0 0\nbounds 2\n";
    expected.push_back("find 2 0 0 0 none");
    expected.push_back("bounds 2: empty");

    // Every other part out again (once more: absent); then each cell is found or not as it should be.
    std::vector<cell> kept;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i % 2) {
            kept.push_back(cells[i]);
            continue;
        }
        script += "unplace 1 " + words(cells[i]) + "\n";
        expected.push_back("unplace 1 " + words(cells[i]) + " removed");
    }
    script += "unplace 1 " + words(cells[0]) + "\n";
    expected.push_back("unplace 1 " + words(cells[0]) + " absent");
    std::string all_cells;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        script += "find 1 " + words(cells[i]) + "\n";
        expected.push_back("find 1 " + words(cells[i]) + (i % 2 ? " found" : " none"));
        all_cells += " " + words(cells[i]);
    }
    script += "find-many 1" + all_cells + "\n";
    expected.push_back("find-many 1: " + std::to_string(kept.size()) + " of " + std::to_string(cells.size()) +
                       " found");
    expect_queries(kept, script, expected);

    for (const cell& c : kept) {
        script += "unplace 1 " + words(c) + "\n";
        expected.push_back("unplace 1 " + words(c) + " removed");
    }
    expect_queries({}, script, expected);
    EXPECT_EQ(run(script), expected);
}

// Each box check bounds one side of one axis (lower x, y, z, then upper x, y, z). Tightened by a
// poke from 256 to 100 (-256 to -100), the range query and the bounds leave out a part beyond it;
// the find and the walk, which do not ask it, still see the part. The game's value again: both
// parts count.
TEST_P(OctreeGame, EachBoxCheckBoundsTheRangeQueryAndTheBounds) {
    std::string script;
    lines expected;
    int body = 0;
    for (std::size_t k = 0; k < std::size(octree::box_checks); ++k) {
        const octree::box_check& check = octree::box_checks[k];
        const bool upper = check.game_value > 0;
        int beyond[3] = {0, 0, 0};
        beyond[k % 3] = upper ? 150 : -150;
        const cell part = {beyond[0], beyond[1], beyond[2]};
        const std::string n = std::to_string(++body);
        const std::string at = rva_text(check.rva + check.immediate_offset);
        const std::string whole_cube = "range " + n + " -255 -255 -255 255 255 255";
        script += "poke " + at + " " + hex_bytes(upper ? 100 : -100) + "\nbody new\nplace " + n + " 0 0 0\nplace " + n +
                  " " + words(part) + "\n" + whole_cube + "\nbounds " + n + "\nfind " + n + " " + words(part) +
                  "\nwalk " + n + "\npoke " + at + " " + hex_bytes(check.game_value) + "\n" + whole_cube + "\nbounds " +
                  n + "\n";
        const cell low = {std::min(0, part.x), std::min(0, part.y), std::min(0, part.z)};
        const cell high = {std::max(0, part.x), std::max(0, part.y), std::max(0, part.z)};
        const lines these = {"poke " + at + " ok",
                             "body " + n,
                             "place " + n + " 0 0 0 placed",
                             "place " + n + " " + words(part) + " placed",
                             whole_cube + ": 1 parts",
                             "bounds " + n + ": 0 0 0 0 0 0",
                             "find " + n + " " + words(part) + " found",
                             "walk " + n + ": 2 parts, depth 9, 0 misplaced",
                             "poke " + at + " ok",
                             whole_cube + ": 2 parts",
                             "bounds " + n + ": " + words(low) + " " + words(high)};
        expected.insert(expected.end(), these.begin(), these.end());
    }
    EXPECT_EQ(run(script), expected);
}

TEST_P(OctreeGame, ChurnOnManyThreadsFindsEveryPartItPlaced) {
    const lines out = run("churn 8 4 400\nchurn 1 1 60\n");
    ASSERT_EQ(out.size(), 2u);
    for (const std::string& line : out) {
        unsigned threads = 0, bodies = 0, parts = 0;
        unsigned long long placed = 0, found = 0, wrong = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "churn %u %u %u: placed %llu, found %llu, wrong %llu", &threads, &bodies,
                              &parts, &placed, &found, &wrong),
                  6)
            << line;
        EXPECT_EQ(wrong, 0u) << line;
        EXPECT_EQ(found, placed) << line;
        // Cells are drawn within +-511; the game takes only those within +-255 on all three axes,
        // about one in eight.
        const unsigned long long drawn = 1ull * threads * bodies * parts;
        EXPECT_GT(placed, drawn / 16) << line;
        EXPECT_LT(placed, drawn / 4) << line;
    }
}

// find-differs SIZE makes the game's find answer none at that one size: every size on the way down
// to a part (256 at the root to 1 at its cell) hides it; a size the tree does not have does not.
// The remove does not ask the find.
TEST_P(OctreeGame, TheFindDiffersAtTheOneSizeItIsSetTo) {
    const struct {
        int size;
        bool found;
    } cases[] = {{256, false}, {128, false}, {2, false}, {1, false}, {512, true}, {3, true}, {0, true}};
    std::string script = "body new\nplace 1 3 -5 7\n";
    lines expected = {"body 1", "place 1 3 -5 7 placed"};
    for (const auto& c : cases) {
        script += "find-differs " + std::to_string(c.size) + "\nfind 1 3 -5 7\nfind-many 1 3 -5 7\n";
        expected.push_back("find-differs " + std::to_string(c.size));
        expected.push_back(std::string("find 1 3 -5 7 ") + (c.found ? "found" : "none"));
        expected.push_back(std::string("find-many 1: ") + (c.found ? "1" : "0") + " of 1 found");
    }
    script += "find-differs 64\nunplace 1 3 -5 7\nfind-differs 0\nfind 1 3 -5 7\n";
    const lines tail = {"find-differs 64", "unplace 1 3 -5 7 removed", "find-differs 0", "find 1 3 -5 7 none"};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(run(script), expected);
}

// The game's replace finds the part at the new part's cell, takes it out and places the new one.
TEST_P(OctreeGame, ReplaceTakesThePlaceOfThePartAtTheCell) {
    EXPECT_EQ(run("body new\nplace 1 1 -2 3\nreplace 1 1 -2 3\nreplace 1 -4 5 -6\nreplace 1 256 0 0\n"
                  "find 1 1 -2 3\nwalk 1\nrange 1 -255 -255 -255 255 255 255\n"),
              (lines{"body 1", "place 1 1 -2 3 placed", "replace 1 1 -2 3 replaced", "replace 1 -4 5 -6 placed",
                     "replace 1 256 0 0 not placed", "find 1 1 -2 3 found", "walk 1: 2 parts, depth 9, 0 misplaced",
                     "range 1 -255 -255 -255 255 255 255: 2 parts"}));
}

TEST_P(OctreeGame, BodiesAreNumberedInTheSessionAndGoneOnceFreed) {
    EXPECT_EQ(run("body new\nbody new 3\nplace 3 1 1 1\nbody free 3\nbody free 3\nfind 3 1 1 1\nbody new\n"
                  "walk 4\n"),
              (lines{"body 1", "body 2 to 4", "place 3 1 1 1 placed", "body 3 freed", "error: no body 3",
                     "error: no body 3", "body 5", "walk 4: 0 parts, depth 0, 0 misplaced"}));
}

// A visitor that throws leaves the game's recursion through its frames; the game goes on.
TEST_P(OctreeGame, AnExceptionFromTheWalkUnwindsThroughTheGameCode) {
    EXPECT_EQ(run("body new\nplace 1 -7 8 -9\nplace 1 100 0 0\nwalk 1 throw\nfind 1 -7 8 -9\nwalk 1\n"),
              (lines{"body 1", "place 1 -7 8 -9 placed", "place 1 100 0 0 placed",
                     "walk 1 throw: stopped by an exception at the first part", "find 1 -7 8 -9 found",
                     "walk 1: 2 parts, depth 9, 0 misplaced"}));
}

TEST_P(OctreeGame, TimeRepeatsABodyCommandAndGivesItsLastResult) {
    const lines out = run("body new\ntime 1000 place 1 4 5 6\ntime 5000 find 1 4 5 6\ntime 10 unplace 1 4 5 6\n"
                          "time 3 bounds 1\n");
    ASSERT_EQ(out.size(), 5u);
    const char* results[] = {"place 1 4 5 6 placed", "find 1 4 5 6 found", "unplace 1 4 5 6 absent",
                             "bounds 1: empty"};
    const char* heads[] = {"time 1000 place 1 4 5 6", "time 5000 find 1 4 5 6", "time 10 unplace 1 4 5 6",
                           "time 3 bounds 1"};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string& line = out[i + 1];
        EXPECT_EQ(line.rfind(std::string(heads[i]) + ": ", 0), 0u) << line;
        const std::string tail = std::string(" ns per run (") + results[i] + ")";
        ASSERT_GT(line.size(), tail.size());
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
        EXPECT_TRUE(std::regex_search(line, std::regex(": [0-9]+\\.[0-9] ns per run"))) << line;
    }
}

TEST_P(OctreeGame, BadInputGivesAnErrorAndTheDriverGoesOn) {
    const char* body_usage = "error: usage: body new [COUNT] | body free N (COUNT 1 to 100000)";
    const char* place_usage = "error: usage: place N X Y Z (body number, cell: signed decimal)";
    const char* time_usage = "error: usage: time COUNT COMMAND ... (COUNT 1 to 1000000000; COMMAND place, replace, "
                             "find, unplace, find-many, range, bounds or walk)";
    const char* churn_usage = "error: usage: churn THREADS BODIES PARTS (1 to 64 threads; BODIES x PARTS 1 to "
                              "1000000 a thread)";
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"body", body_usage},
        {"body new 0", body_usage},
        {"body new 100001", body_usage},
        {"body new two", body_usage},
        {"body free", body_usage},
        {"body free x", body_usage},
        {"body free 9", "error: no body 9"},
        {"body renew", body_usage},
        {"place 1 0 0", place_usage},
        {"place 1 0 0 x", place_usage},
        {"place 1 0 0 0 0", place_usage},
        {"place x 0 0 0", place_usage},
        {"place 9 0 0 0", "error: no body 9"},
        {"find 1 0 0 2147483648", "error: usage: find N X Y Z (body number, cell: signed decimal)"},
        {"replace 1 0 0", "error: usage: replace N X Y Z (body number, cell: signed decimal)"},
        {"unplace 1", "error: usage: unplace N X Y Z (body number, cell: signed decimal)"},
        {"find-many 1 0 0", "error: usage: find-many N X Y Z [X Y Z ...] (body number, cells: signed decimal)"},
        {"find-many 1", "error: usage: find-many N X Y Z [X Y Z ...] (body number, cells: signed decimal)"},
        {"range 1 0 0 0 1 1", "error: usage: range N X0 Y0 Z0 X1 Y1 Z1 (body number, lowest and highest cell of the "
                              "box)"},
        {"bounds", "error: usage: bounds N (body number)"},
        {"bounds 1 2", "error: usage: bounds N (body number)"},
        {"walk 1 fall", "error: usage: walk N [throw] (body number)"},
        {"churn 0 1 1", churn_usage},
        {"churn 65 1 1", churn_usage},
        {"churn 1 1000 1001", churn_usage},
        {"churn 1 1", churn_usage},
        {"find-differs -1", "error: usage: find-differs SIZE (cells per axis, 0 to 1073741824; 0: the find never "
                            "differs)"},
        {"time 0 find 1 0 0 0", time_usage},
        {"time 10 wait 1", time_usage},
        {"time 10", time_usage},
        {"time 10 find 1 0 0", "error: usage: find N X Y Z (body number, cell: signed decimal)"},
        {"time 10 find 2 0 0 0", "error: no body 2"},
    };
    std::string script = "body new\n";
    lines expected = {"body 1"};
    for (const auto& c : cases) {
        script += std::string(c.line) + "\n";
        expected.push_back(c.error);
    }
    script += "place 1 0 0 0\n";
    expected.push_back("place 1 0 0 0 placed");
    EXPECT_EQ(run(script), expected);
}

// A test mod watches the seven operations while the game works on a body: every root call carries
// the game's geometry (size 256, corner values -256 or 0; the whole tree: 512 at -256, -256, -256),
// every operation recursed from inside its inner window, and the octree's game functions have
// unwind data.
TEST_P(OctreeGame, RootCallsCarryTheGameGeometryAndRecursionStaysInTheInnerWindows) {
    const std::wstring root = bf::test::fresh_temp_dir(L"octree_probe");
    const std::wstring tmp = root + L"\\tmp";
    CreateDirectoryW(tmp.c_str(), nullptr);
    std::string script = bf::test::env_line("TMP", tmp + L"\\") + bf::test::env_line("TEMP", tmp + L"\\") +
                         bf::test::env_line("LOCALAPPDATA", root) + "load " +
                         bf::test::narrow(bf::test::bin_path(L"octree_probe.dll")) +
                         "\nwait-start\nwait-log octree probe: watching\nbody new\n";
    for (const cell& c : fixture_cells()) script += "place 1 " + words(c) + "\nfind 1 " + words(c) + "\n";
    script += "find-many 1 1 2 3 -4 -5 -6\nreplace 1 0 0 0\nreplace 1 9 9 9\nunplace 1 0 0 0\nunplace 1 -1 -1 -1\n"
              "range 1 -100 -100 -100 100 100 100\nbounds 1\nwalk 1\nbody free 1\nshutdown\nunload\n";
    const lines out = run(script);
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(out[3], "load octree_probe ok");
    EXPECT_EQ(out[4], "status octree_probe 0 running");

    std::vector<std::string> probe;
    for (const std::string& line : bf::test::log_messages(bf::test::read_file(tmp + L"\\brinefold_mods.log"),
                                                          "octree_probe"))
        if (line.rfind("octree probe: ", 0) == 0) probe.push_back(line);
    ASSERT_EQ(probe.size(), 1 + std::size(octree::octree_operations) + 1) << testing::PrintToString(probe);
    EXPECT_EQ(probe.front(), "octree probe: watching");
    for (std::size_t i = 0; i < std::size(octree::octree_operations); ++i) {
        char name[16] = {};
        unsigned long long roots = 0, inner = 0, odd = 0;
        const std::string& line = probe[1 + i];
        ASSERT_EQ(std::sscanf(line.c_str(), "octree probe: %15s root %llu inner %llu odd %llu", name, &roots, &inner,
                              &odd),
                  4)
            << line;
        EXPECT_STREQ(name, octree::octree_operations[i].name);
        EXPECT_GT(roots, 0u) << line;
        EXPECT_GT(inner, 0u) << line;
        EXPECT_EQ(odd, 0u) << line;
    }
    EXPECT_EQ(probe.back(), "octree probe: unwind data for 10 of 10 octree functions");
}

// The operations take every level from the root call they get: with the root calls widened to S
// cells per octant by the probe (and the insert and box checks poked to +-(S-1) and +-S before it
// is loaded), a body takes parts out to S-1 cells, and find, range, bounds, walk and churn see
// them where they are.
TEST_P(OctreeGame, TheOperationsWorkOnTheCubeTheirRootCallsAreWidenedTo) {
    for (const int cells : {512, 1024}) {
        SCOPED_TRACE(cells);
        const int limit = cells - 1;
        const std::wstring root = bf::test::fresh_temp_dir(L"octree_widened");
        const std::wstring tmp = root + L"\\tmp";
        CreateDirectoryW(tmp.c_str(), nullptr);
        std::string script = bf::test::env_line("TMP", tmp + L"\\") + bf::test::env_line("TEMP", tmp + L"\\") +
                             bf::test::env_line("LOCALAPPDATA", root) + "env OCTREE_PROBE_CELLS=" +
                             std::to_string(cells) + "\n";
        std::uint8_t widened_check[octree::insert_check_size];
        octree::insert_check_bytes(limit, widened_check);
        for (std::uint32_t rva : octree::insert_check_rvas)
            script += "poke " + rva_text(rva) + " " + peek_text(widened_check, octree::insert_check_size) + "\n";
        for (const octree::box_check& check : octree::box_checks)
            script += "poke " + rva_text(check.rva + check.immediate_offset) + " " +
                      hex_bytes(check.game_value < 0 ? -cells : cells) + "\n";
        script += "load " + bf::test::narrow(bf::test::bin_path(L"octree_probe.dll")) +
                  "\nwait-start\nwait-log octree probe: watching\n";

        const std::vector<cell> parts = {{300, 0, 0},           {-limit, limit, -300}, {limit, limit, limit},
                                         {-limit, -limit, -limit}, {0, 0, 0},         {-1, -1, -1}};
        const std::string l = std::to_string(limit);
        std::string work = "body new\n";
        lines expected = {"body 1"};
        for (const cell& c : parts) {
            work += "place 1 " + words(c) + "\n";
            expected.push_back("place 1 " + words(c) + " placed");
        }
        for (const cell& c : parts) {
            work += "find 1 " + words(c) + "\n";
            expected.push_back("find 1 " + words(c) + " found");
        }
        const std::string whole = "range 1 -" + l + " -" + l + " -" + l + " " + l + " " + l + " " + l;
        const std::string upper_x = "range 1 256 -" + l + " -" + l + " " + l + " " + l + " " + l;
        work += "place 1 " + std::to_string(cells) + " 0 0\nfind 1 301 0 0\n" + whole + "\n" + upper_x +
                "\nbounds 1\nwalk 1\nunplace 1 300 0 0\nfind 1 300 0 0\nchurn 4 4 300\nbody free 1\n";
        const lines tail = {"place 1 " + std::to_string(cells) + " 0 0 not placed",
                            "find 1 301 0 0 none",
                            whole + ": 6 parts",
                            upper_x + ": 2 parts",
                            "bounds 1: -" + l + " -" + l + " -" + l + " " + l + " " + l + " " + l,
                            "walk 1: 6 parts, depth " + std::to_string(cells == 512 ? 10 : 11) + ", 0 misplaced",
                            "unplace 1 300 0 0 removed",
                            "find 1 300 0 0 none",
                            // Every cell within +-511 fits now.
                            "churn 4 4 300: placed 4800, found 4800, wrong 0",
                            "body 1 freed"};
        expected.insert(expected.end(), tail.begin(), tail.end());

        const lines out = run(script + work + "shutdown\nunload\n");
        const auto first = std::find(out.begin(), out.end(), "body 1");
        ASSERT_NE(first, out.end()) << testing::PrintToString(out);
        EXPECT_EQ(lines(first, std::min(out.end(), first + static_cast<std::ptrdiff_t>(expected.size()))), expected);
        // The probe saw the game's geometry at every root call before it widened it.
        std::size_t tallies = 0;
        for (const std::string& line :
             bf::test::log_messages(bf::test::read_file(tmp + L"\\brinefold_mods.log"), "octree_probe")) {
            if (line.find(" odd ") == std::string::npos) continue;
            ++tallies;
            EXPECT_EQ(line.substr(line.size() - 6), " odd 0") << line;
        }
        EXPECT_EQ(tallies, std::size(octree::octree_operations));
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, OctreeGame,
                         ::testing::Values(build{L"brinefold64.exe", "Client"}, build{L"server64.exe", "Server"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
