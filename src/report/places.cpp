/*
 * Looks up code addresses of two builds by binary search in tables sorted by start. The tables
 * come from the translation table and the mapping; they are built for both builds on the first
 * lookup and kept for the life of the process. A caller first adds weighted addresses to a
 * build_evidence, takes its verdict, and passes that build to name_place, which searches that
 * build's entries.
 */
#include "report/places.h"

#include <algorithm>
#include <vector>

#include "game/mapping.h"
#include "game/translation.h"

namespace bf::report {

namespace {

struct stretch {
    std::uint32_t start;
    std::uint32_t length;
};

// One build's side of the translation table, sorted by start: the client's side is the table's
// own order, the server's is sorted once.
std::vector<stretch> side_of(bool server) {
    std::vector<stretch> side;
    side.reserve(game::translation_record_count);
    for (const game::translation_record& r : game::translation_table)
        side.push_back({server ? r.server_start : r.client_start, r.length});
    std::sort(side.begin(), side.end(), [](const stretch& a, const stretch& b) { return a.start < b.start; });
    return side;
}

const std::vector<stretch>& shared_code(bool server) {
    static const std::vector<stretch> client = side_of(false);
    static const std::vector<stretch> server_side = side_of(true);
    return server ? server_side : client;
}

// The stretch before the first one that starts beyond rva is the only candidate. With a start of
// 100 and a length of 20, 119 is inside (19 < 20) and 120 is not.
bool in_shared_code(std::uint32_t rva, bool server) {
    const std::vector<stretch>& side = shared_code(server);
    auto after = std::upper_bound(side.begin(), side.end(), rva,
                                  [](std::uint32_t value, const stretch& s) { return value < s.start; });
    return after != side.begin() && rva - (after - 1)->start < (after - 1)->length;
}

struct named_entry {
    std::uint32_t rva;
    std::uint32_t size;
    std::string names;
};

// One build's entries by RVA; the names of one function (the game binds several to some) in one row.
std::vector<named_entry> entries_of(bool server) {
    const game::mapping_part part = game::get_mapping_part(server);
    std::vector<named_entry> rows;
    for (std::size_t i = 0; i < part.count; ++i) {
        const game::server_mapping_entry& e = game::mapping_entry_at(part, i);
        rows.push_back({game::entry_rva(e.rva_size), game::entry_size(e.rva_size), std::string(e.name, e.name_length)});
    }
    // The stable sort keeps the mapping's order among entries with the same RVA, and so the order
    // of the joined names.
    std::stable_sort(rows.begin(), rows.end(), [](const named_entry& a, const named_entry& b) { return a.rva < b.rva; });
    std::vector<named_entry> joined;
    for (named_entry& row : rows) {
        // Equal RVAs are neighbours after the sort: "a" of size 8 and "b" of size 12 become "a /
        // b" of size 12.
        if (!joined.empty() && joined.back().rva == row.rva) {
            joined.back().names += " / " + row.names;
            joined.back().size = std::max(joined.back().size, row.size);
        } else {
            joined.push_back(std::move(row));
        }
    }
    return joined;
}

const std::vector<named_entry>& entries(bool server) {
    static const std::vector<named_entry> client = entries_of(false);
    static const std::vector<named_entry> server_entries = entries_of(true);
    return server ? server_entries : client;
}

}  // namespace

// One address can count for both builds or for neither, so client and server need not add up to
// total.
void build_evidence::add(std::uint32_t rva, std::uint64_t weight) {
    total += weight;
    if (in_shared_code(rva, false)) client += weight;
    if (in_shared_code(rva, true)) server += weight;
}

void build_evidence::add(const build_evidence& other) {
    client += other.client;
    server += other.server;
    total += other.total;
}

game_build build_evidence::verdict() const {
    if (client > server) return game_build::client;
    if (server > client) return game_build::server;
    return game_build::unknown;
}

place_name name_place(std::uint32_t rva, game_build build) {
    const std::vector<named_entry>& rows = entries(build == game_build::server);
    auto after = std::upper_bound(rows.begin(), rows.end(), rva,
                                  [](std::uint32_t value, const named_entry& e) { return value < e.rva; });
    place_name out;
    if (after == rows.begin()) return out;
    const named_entry& below = *(after - 1);
    // An address past the entry's end still gets its name: for an entry at 1000 of size 50, 1060
    // gives distance 60 and inside false.
    out.found = true;
    out.name = below.names;
    out.entry_rva = below.rva;
    out.distance = rva - below.rva;
    out.inside = out.distance < below.size;
    return out;
}

}  // namespace bf::report
