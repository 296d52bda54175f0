// The mapping of the game build: both parts, row for row, and what holds between them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/mapping.h"
#include "game/translation.h"

namespace {

using namespace bf::game;

// The view is bounded by the stored length, so no terminator is needed, and == on two views
// compares the text, not the addresses.
std::string_view name_of(const server_mapping_entry& e) { return {e.name, e.name_length}; }
std::string_view signature_of(const server_mapping_entry& e) {
    return {e.signature, e.signature_length};
}

// Rows are reached through the part because client and server rows have different strides. Both
// come back as server_mapping_entry, so one test body can read either table. The index is not
// checked here: callers stay below mapping_entry_count.
const server_mapping_entry& client_entry(std::size_t i) {
    return mapping_entry_at(get_mapping_part(false), i);
}
const server_mapping_entry& server_entry(std::size_t i) {
    return mapping_entry_at(get_mapping_part(true), i);
}

TEST(Mapping, PartsSelectTheirOwnTablesAndDigests) {
    const mapping_part client = get_mapping_part(false);
    const mapping_part server = get_mapping_part(true);
    EXPECT_EQ(client.entries, static_cast<const void*>(client_mapping));
    // Row 2 begins at byte 96 with a stride of 48, but at byte 80 with 40; walking one table with
    // the other's stride would read from the middle of rows.
    EXPECT_EQ(client.entry_stride, 48u);
    EXPECT_EQ(client.sha256, client_sha256);
    EXPECT_EQ(server.entries, static_cast<const void*>(server_mapping));
    EXPECT_EQ(server.entry_stride, 40u);
    EXPECT_EQ(server.sha256, server_sha256);
    // The tests below run to mapping_entry_count over both parts, so neither part may be shorter
    // than the other.
    EXPECT_EQ(client.count, 194u);
    EXPECT_EQ(server.count, 194u);
    for (const char* digest : {client_sha256, server_sha256}) {
        const std::string text(digest);
        EXPECT_EQ(text.size(), 64u);
        // Lower case matters: the image tests print the computed digest with "%02x" and compare it
        // as text.
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
    }
    EXPECT_STRNE(client_sha256, server_sha256);
}

// Both parts name the same entries in the same order, each once, each a name of the script API;
// the rows that begin the five groups and the last row are what the game's table has there.
TEST(Mapping, NamesInTableOrderAndUnique) {
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < mapping_entry_count; ++i) {
        const std::string_view name = name_of(client_entry(i));
        EXPECT_EQ(name_of(server_entry(i)), name) << "row " << i;
        EXPECT_TRUE(seen.insert(name).second) << name;
        // rfind with position 0 can match only at the start, so these are prefix checks; "log" has
        // no prefix and must match whole.
        const bool api_name = name == "log" || name.rfind("server.", 0) == 0 || name.rfind("matrix.", 0) == 0 ||
                              name.rfind("property.", 0) == 0;
        EXPECT_TRUE(api_name) << name;
    }
    // A row inserted at 10 would move "property.checkbox" to 36, so these indexes and
    // first_row_of_group below have to change together.
    const std::pair<std::size_t, const char*> telling[] = {
        {0, "matrix.position"},      {35, "property.checkbox"}, {87, "server.getMapID"},
        {132, "matrix.multiply"},    {189, "log"},              {mapping_entry_count - 1, "server.setAudioMood"},
    };
    for (const auto& [row, name] : telling) EXPECT_EQ(name_of(client_entry(row)), name) << "row " << row;
}

TEST(Mapping, TellingRows) {
    struct row {
        std::size_t index;
        const char* name;
        std::uint32_t rva, size, server_rva, server_size;
        const char* signature;
        const char* server_signature;  // null: the same as the client's
    };
    // The rows cover different cases: "server.save" differs in size and signature, while
    // "server.isDev" has size 0 on the server. Its code there begins with 48 8B, which the image
    // tests take for a leaf and whose size they do not compare.
    const row rows[] = {
        {0, "matrix.position", 0x330960, 0x162, 0x2431a0, 0x162,
         "48 89 5C 24 10 48 89 7C 24 18 55 48 8D 6C 24 A9", nullptr},
        {9, "server.spawnAnimal", 0x5a8e90, 0x249, 0x4b1240, 0x249,
         "48 89 5C 24 10 48 89 74 24 18 57 48 81 EC E0 ??", nullptr},
        {115, "server.getSeasonalEvent", 0x5b7d10, 0x32, 0x4c0080, 0x32,
         "40 53 48 83 EC 20 48 8B D9 E8 ?? ?? ?? ?? 48 8B", nullptr},
        {156, "server.save", 0x5b99b0, 0x13e, 0x4c1d20, 0x28f,
         "48 89 5C 24 10 48 89 74 24 18 57 48 83 EC 30 48",
         "48 89 5C 24 10 48 89 74 24 18 55 57 41 56 48 8B"},
        {188, "server.isDev", 0x5b7cc0, 0x4c, 0x4c0060, 0,
         "40 53 48 83 EC 20 48 8B D9 48 8D 0D ?? ?? ?? ??",
         "48 8B 51 10 B8 01 ?? ?? ?? C7 02 01 ?? ?? ?? C7"},
        {189, "log", 0x32f330, 0x207, 0x241b70, 0x207,
         "48 89 5C 24 08 48 89 74 24 10 48 89 7C 24 18 55", nullptr},
    };
    for (const row& r : rows) {
        const auto& c = client_entry(r.index);
        const auto& s = server_entry(r.index);
        // Only the client's name is compared, since NamesInTableOrderAndUnique already holds the
        // server's names to the client's.
        EXPECT_EQ(name_of(c), r.name);
        // The RVA and the size are both unpacked from the one field rva_size, so a packing mistake
        // can show in either check.
        EXPECT_EQ(entry_rva(c.rva_size), r.rva) << r.name;
        EXPECT_EQ(entry_size(c.rva_size), r.size) << r.name;
        EXPECT_EQ(signature_of(c), r.signature) << r.name;
        EXPECT_EQ(entry_rva(s.rva_size), r.server_rva) << r.name;
        EXPECT_EQ(entry_size(s.rva_size), r.server_size) << r.name;
        EXPECT_EQ(signature_of(s), r.server_signature ? r.server_signature : r.signature) << r.name;
    }
}

TEST(Mapping, GroupsComeInAscendingBlocks) {
    // Six bounds make five half-open ranges: group 1 takes rows 35 to 86, and the last bound
    // closes group 4.
    const std::size_t first_row_of_group[] = {0, 35, 87, 132, 189, mapping_entry_count};
    for (std::uint64_t g = 0; g < 5; ++g) {
        for (std::size_t i = first_row_of_group[g]; i < first_row_of_group[g + 1]; ++i) {
            // The group is read from client_mapping directly, not through client_entry, which
            // returns the row type used for both parts.
            EXPECT_EQ(client_mapping[i].group, g) << "row " << i;
        }
    }
}

// Names the game binds to one native function share its RVA in both parts; other rows do not.
TEST(Mapping, SharedRvas) {
    const std::vector<std::vector<std::string_view>> shared = {
        {"server.setCharacterSeated", "server.setCreatureSeated", "server.setSeated"},
        {"server.getPlaylistPath", "server.getAddonPath"},
        {"server.spawnMissionLocation", "server.spawnAddonLocation"},
    };
    for (bool server : {false, true}) {
        // Linear search by name. Two missing names would both give 0 and compare equal, so the
        // recorded failure is what makes the test fail. The 0u keeps both returns of one type, as
        // the lambda's deduced return type requires.
        auto rva_of = [&](std::string_view name) {
            for (std::size_t i = 0; i < mapping_entry_count; ++i) {
                const auto& e = server ? server_entry(i) : client_entry(i);
                if (name_of(e) == name) return entry_rva(e.rva_size);
            }
            ADD_FAILURE() << "no entry " << name;
            return 0u;
        };
        for (const auto& names : shared) {
            for (std::string_view n : names) EXPECT_EQ(rva_of(n), rva_of(names[0])) << n;
        }
        std::set<std::uint32_t> distinct;
        for (std::size_t i = 0; i < mapping_entry_count; ++i) {
            distinct.insert(entry_rva((server ? server_entry(i) : client_entry(i)).rva_size));
        }
        // The seven names above use three RVAs, which leaves at least four repeats: of 194 rows at
        // most 190 are distinct, just below the limit of 191.
        EXPECT_LT(distinct.size(), mapping_entry_count - 3);
        EXPECT_GT(distinct.size(), mapping_entry_count / 2);
    }
}

// The cast is needed because isdigit is undefined for a negative char. Lower-case digits are
// refused.
bool is_upper_hex(char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'); }

// 16 tokens of two upper-case hexadecimal digits or "??", one blank between them; nine entries
// of each part have wildcards.
TEST(Mapping, SignatureFormAndWildcardEntries) {
    for (bool server : {false, true}) {
        std::size_t with_wildcards = 0;
        for (std::size_t i = 0; i < mapping_entry_count; ++i) {
            const std::string_view sig = signature_of(server ? server_entry(i) : client_entry(i));
            // 16 tokens of two characters and 15 blanks make 47. This is an ASSERT because the
            // substr and index below rely on that length.
            ASSERT_EQ(sig.size(), 47u) << "row " << i;
            bool wild = false;
            for (std::size_t t = 0; t < 16; ++t) {
                const std::string_view token = sig.substr(t * 3, 2);
                if (token == "??") {
                    wild = true;
                } else {
                    EXPECT_TRUE(is_upper_hex(token[0]) && is_upper_hex(token[1])) << sig;
                }
                // The last token ends at index 46, so no blank follows it and index 47 would be
                // past the end.
                if (t < 15) {
                    EXPECT_EQ(sig[t * 3 + 2], ' ') << sig;
                }
            }
            with_wildcards += wild;
        }
        EXPECT_EQ(with_wildcards, 9u) << (server ? "server" : "client");
    }
}

TEST(Mapping, WhatDiffersOnTheServer) {
    std::set<std::string_view> other_signature, other_size;
    for (std::size_t i = 0; i < mapping_entry_count; ++i) {
        const auto& c = client_entry(i);
        const auto& s = server_entry(i);
        if (signature_of(c) != signature_of(s)) other_signature.insert(name_of(c));
        if (entry_size(c.rva_size) != entry_size(s.rva_size)) other_size.insert(name_of(c));
        // This row's size is 0 on the server, as TellingRows pins, so it alone is exempt; its
        // client size is still checked below.
        if (name_of(c) != "server.isDev") {
            EXPECT_GT(entry_size(s.rva_size), 0u) << name_of(c);
        }
        EXPECT_GT(entry_size(c.rva_size), 0u) << name_of(c);
    }
    EXPECT_EQ(other_signature, (std::set<std::string_view>{"server.getVideoTutorial", "server.save",
                                                          "server.isDev"}));
    // Sizes can differ where signatures agree, as a signature covers only the first 16 bytes;
    // hence eight names here against three above.
    EXPECT_EQ(other_size.size(), 8u);
    EXPECT_TRUE(other_size.count("server.save") && other_size.count("server.isDev"));
}

TEST(Mapping, ClientRvaTranslatesToTheServerRva) {
    for (std::size_t i = 0; i < mapping_entry_count; ++i) {
        const auto& c = client_entry(i);
        // The translation is an optional, and an empty one never equals a value, so an RVA without
        // a translation fails here without being dereferenced. Row 0, for example, must take
        // 0x330960 to 0x2431a0.
        EXPECT_EQ(translate_rva(entry_rva(c.rva_size)), entry_rva(server_entry(i).rva_size))
            << name_of(c);
    }
}

}  // namespace
