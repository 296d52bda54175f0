// The vehicle octree as the driver reaches it: the game's body object and part record, the game
// functions that work on them (standin/game), and the driver's record of a session's bodies.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace standin {

// The game's part record: the part's cell at 8, 12 and 16. The octree stores its address.
struct part_record {
    std::uint64_t id;
    std::int32_t cell[3];
    std::uint32_t unused;
};
static_assert(offsetof(part_record, cell) == 8);

// The game's vehicle body, laid out by the game's code (its octree object at 0x3a8).
struct alignas(16) game_body {
    unsigned char bytes[0x400];
};

// A body of the session and the part records given to it; the records live as long as the body,
// since the game's tree points at them.
struct vehicle_body {
    std::unique_ptr<game_body> object;
    std::vector<std::unique_ptr<part_record>> parts;
};

}  // namespace standin

extern "C" {
void* game_body_setup(standin::game_body* body, std::uint32_t id, void* owner, std::uint32_t flags);
void game_body_teardown(standin::game_body* body, std::uint64_t a, std::uint64_t b, std::uint64_t c);
std::uint32_t game_part_placement(standin::game_body* body, standin::part_record* part);  // low byte: placed
// 2: in the place of an earlier part, 1: placed in an empty cell, 0: not placed.
std::uint32_t game_part_replace(standin::game_body* body, standin::part_record* part);
void* game_part_find(standin::game_body* body, const std::int32_t* cell);
void* game_part_unplace(standin::game_body* body, const std::int32_t* cell);
std::uint32_t game_parts_find(standin::game_body* body, const std::int32_t* cells, std::uint32_t count,
                              void** items);
std::uint32_t game_body_range(standin::game_body* body, const std::int32_t* box, void** items);
std::uint32_t game_body_bounds(standin::game_body* body, std::int32_t* box);
using game_visit = void (*)(void* context, void* part, const std::int32_t* cell);
std::uint64_t game_body_walk(standin::game_body* body, game_visit visit, void* context, std::uint32_t* deepest);
// The game's find answers null at this size (0: never).
extern std::int32_t game_find_odd_size;
}
