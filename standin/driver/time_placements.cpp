// time-placements COUNT N: COUNT new parts placed through the game's part placement on free cells
// of body N, timed together, then taken out again outside the timing, so that every run of it in a
// session places on the same tree: a placement of a part that takes a cell, not the game's refusal
// of a cell that already holds one. The cells come from a fixed sequence within +-255 (the game's
// own trees hold them too), cells that hold a part skipped, so that two sessions whose bodies hold
// the same parts time the same work.
#include <cstdio>

#include "body_operations.h"
#include "random_cells.h"

namespace standin {

namespace {

constexpr std::uint64_t most_placements = 100000;
constexpr std::int32_t cell_reach = 255;

}  // namespace

void time_placements_command(driver_state& state, const std::string& args) {
    const std::vector<std::string> words = split_words(args);
    std::uint64_t count = 0;
    vehicle_body* body = nullptr;
    if (words.size() != 2 || !parse_decimal(words[0], count) || count == 0 || count > most_placements) {
        emit_error("usage: time-placements COUNT N (COUNT 1 to 100000, body number)");
        return;
    }
    body = session_body(state, words[1]);
    if (!body) {
        emit_error("no body " + words[1]);
        return;
    }
    // The records live until they are taken out again, at the end of this command.
    std::vector<part_record> parts(count);
    random_cells cells(0x9E3779B97F4A7C15ull, cell_reach);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        part_record& part = parts[i];
        part.id = body->parts.size() + i + 1;
        do cells.next(part.cell);
        while (game_part_find(body->object.get(), part.cell));
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    std::uint64_t placed = 0;
    QueryPerformanceCounter(&start);
    for (part_record& part : parts) placed += game_part_placement(body->object.get(), &part) & 0xff ? 1 : 0;
    QueryPerformanceCounter(&end);
    std::uint64_t taken_out = 0;
    for (part_record& part : parts) taken_out += game_part_unplace(body->object.get(), part.cell) == &part ? 1 : 0;
    const double ns = static_cast<double>(end.QuadPart - start.QuadPart) * 1e9 /
                      static_cast<double>(frequency.QuadPart) / static_cast<double>(count);
    char per_run[48];
    std::snprintf(per_run, sizeof per_run, "%.1f", ns);
    emit("time-placements " + std::to_string(count) + " " + words[1] + ": " + per_run + " ns per placement (" +
         std::to_string(placed) + " placed, " + std::to_string(taken_out) + " taken out again)");
}

}  // namespace standin
