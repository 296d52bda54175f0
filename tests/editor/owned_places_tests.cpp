// The README's list of the game places that longreach changes, for the authors of other mods, is
// the one that the features' own tables make: a place added to a feature shows in the list, or this
// test says what the list must now be.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mod/cursor_limit/cursor_limit.h"
#include "mod/editor_zoom/editor_zoom.h"
#include "mod/face_watch/face_watch.h"
#include "mod/stream_size/stream_size.h"
#include "octree/install.h"
#include "octree/operations.h"
#include "test_support.h"

namespace {

using namespace bf::octree;
using namespace bf::mod;

// "`rva`, `rva`, ..." of a table's rows.
template <class Rows, class Rva>
std::string hex_rows(const Rows& rows, Rva rva_of) {
    // An empty result means that no row has been written yet, so the separator goes before every
    // row but the first: 0x488260 and 0x48c440 become `488260`, `48c440`.
    std::string out;
    for (const auto& row : rows) {
        // Room for the longest row: a separator of 2, two backticks, 8 hex digits and the closing
        // null make 13 characters.
        char text[16];
        std::snprintf(text, sizeof text, "%s`%x`", out.empty() ? "" : ", ", static_cast<unsigned>(rva_of(row)));
        out += text;
    }
    return out;
}

// For tables whose rows are plain RVAs, so that hex_rows can take them in the same way as tables
// of structs.
std::uint32_t itself(std::uint32_t rva) { return rva; }

// The README's block, as the tables make it.
std::string owned_places() {
    // Only the first redirected_clamps rows of zoom_clamps are listed, since the other clamps are
    // checked but keep their operand.
    std::uint32_t redirected[redirected_clamps];
    for (std::size_t i = 0; i < redirected_clamps; ++i) redirected[i] = zoom_clamps[i].rva;
    // These places are single constants and not a table, so a new one reaches the list only when
    // it is added to an array here.
    const std::uint32_t passes[] = {first_pass_rva, second_pass_rva};
    const std::uint32_t wrapped[] = {part_placement_rva, body_setup_rva, body_teardown_rva};
    return "| feature | what longreach does there | client RVAs |\n"
           "|---|---|---|\n"
           "| cursor limit | rewrites the range checks (11 bytes each) | " +
           hex_rows(cursor_range_checks, [](const cursor_range_check& c) { return c.rva; }) +
           " |\n"
           "| byte stream size | rewrites the size each place loads (4 bytes after its opcode) | " +
           hex_rows(stream_places, [](const stream_place& p) { return p.rva; }) +
           " |\n"
           "| editor zoom | points the clamps' 32-bit displacement (4 bytes after their opcode) at a value of its own | " +
           hex_rows(redirected, itself) +
           " |\n"
           "| face pairing watch | detours (the first 5 or more bytes) | " +
           hex_rows(passes, itself) +
           " |\n"
           "| vehicle octree | detours: the seven operations, the part placement, the body set-up and teardown | " +
           hex_rows(octree_operations, [](const octree_operation& o) { return o.rva; }) + ", " +
           hex_rows(wrapped, itself) +
           " |\n"
           "| vehicle octree | rewrites the insert checks (10 bytes each) | " +
           hex_rows(insert_check_rvas, itself) +
           " |\n"
           "| vehicle octree | rewrites the box checks' 32-bit immediates | " +
           hex_rows(box_checks, [](const box_check& c) { return c.rva; }) + " |\n";
}

TEST(OwnedPlaces, TheReadmeListsEveryPlaceThatTheFeaturesChange) {
    // An empty text ends the test here and names the path, instead of reporting a missing marker
    // further down.
    const std::string readme = bf::test::read_file(bf::test::widen(BF_SOURCE_README));
    ASSERT_FALSE(readme.empty()) << BF_SOURCE_README;
    // The marker includes its line break, so the compared text begins at the table's header row.
    const std::string begin = "<!-- owned places: tests/editor/owned_places_tests.cpp -->\n";
    const std::size_t from = readme.find(begin);
    ASSERT_NE(from, std::string::npos) << "the README has no list of the places longreach changes";
    // The search starts at the opening marker, so an end marker earlier in the README is not taken
    // for this one.
    const std::size_t to = readme.find("<!-- end -->", from);
    ASSERT_NE(to, std::string::npos);
    // The marker itself is cut from both the start and the length: with from at 1000, a marker of
    // 59 characters and to at 2000, the 941 characters from 1059 are compared. They must match
    // exactly, spaces and the last line break included. On a mismatch the full expected block is
    // printed, ready to be copied into the README.
    EXPECT_EQ(readme.substr(from + begin.size(), to - from - begin.size()), owned_places())
        << "the README's list must be:\n" << owned_places();
}

}  // namespace
