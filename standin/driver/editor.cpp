// The editor commands: move the cursor to a cell, spawn a vehicle of a given size, zoom the
// camera. Each calls the game's own code, so a patch of that code shows in the result.
#include <cstdio>
#include <cstdlib>

#include "driver.h"

// The game functions (standin/game): the image defines them at their places in this build.
extern "C" {
std::int32_t game_cursor(std::int32_t x, std::int32_t y, std::int32_t z);  // 1: accepted
float game_editor_zoom(float offset);  // the camera's offset (negative metres) after the clamps
#define STREAM_PLACE(n) std::uint32_t game_stream_place_##n(std::uint32_t blocks, std::uint32_t block_bytes);
STREAM_PLACE(1) STREAM_PLACE(2) STREAM_PLACE(3) STREAM_PLACE(4) STREAM_PLACE(5) STREAM_PLACE(6)
STREAM_PLACE(7) STREAM_PLACE(8) STREAM_PLACE(9) STREAM_PLACE(10) STREAM_PLACE(11) STREAM_PLACE(12)
STREAM_PLACE(13) STREAM_PLACE(14)
#undef STREAM_PLACE
}

namespace standin {

namespace {

// A spawned vehicle passes through every byte stream of the game, each of which keeps the blocks
// that fit, in the order they were placed.
using stream_place_fn = std::uint32_t (*)(std::uint32_t, std::uint32_t);
constexpr stream_place_fn stream_places[] = {
    game_stream_place_1,  game_stream_place_2,  game_stream_place_3,  game_stream_place_4,
    game_stream_place_5,  game_stream_place_6,  game_stream_place_7,  game_stream_place_8,
    game_stream_place_9,  game_stream_place_10, game_stream_place_11, game_stream_place_12,
    game_stream_place_13, game_stream_place_14,
};
constexpr std::uint32_t block_bytes = 64;

}  // namespace

void cursor_command(driver_state&, const std::string& args) {
    const std::vector<std::string> words = split_words(args);
    std::int32_t cell[3];
    if (words.size() != 3 || !parse_signed(words[0], cell[0]) || !parse_signed(words[1], cell[1]) ||
        !parse_signed(words[2], cell[2])) {
        emit_error("usage: cursor X Y Z (cells, signed decimal)");
        return;
    }
    const bool accepted = game_cursor(cell[0], cell[1], cell[2]) != 0;
    emit("cursor " + words[0] + " " + words[1] + " " + words[2] + (accepted ? " accepted" : " refused"));
}

void spawn_command(driver_state&, const std::string& args) {
    const std::vector<std::string> words = split_words(args);
    std::uint64_t mib = 0;
    if (words.size() != 1 || !parse_decimal(words[0], mib) || mib == 0 || mib > 4096) {
        emit_error("usage: spawn MIB (the vehicle's size, 1 to 4096 MiB)");
        return;
    }
    const auto blocks = static_cast<std::uint32_t>((mib << 20) / block_bytes);
    std::uint32_t kept = blocks;
    for (stream_place_fn place : stream_places) {
        const std::uint32_t through = place(kept, block_bytes);
        if (through < kept) kept = through;
    }
    emit("spawn " + std::to_string(mib) + " MiB: kept " + std::to_string(kept) + " of " + std::to_string(blocks) +
         " blocks");
}

void zoom_command(driver_state&, const std::string& args) {
    const std::vector<std::string> words = split_words(args);
    char* end = nullptr;
    const double metres = words.size() == 1 ? std::strtod(words[0].c_str(), &end) : 0.0;
    if (words.size() != 1 || end == words[0].c_str() || *end != '\0' || !(metres > 0.0) || metres > 1e6) {
        emit_error("usage: zoom METRES (how far the player zooms out, above 0)");
        return;
    }
    const float offset = game_editor_zoom(-static_cast<float>(metres));
    char distance[32];
    std::snprintf(distance, sizeof distance, "%g", -static_cast<double>(offset));
    emit("zoom " + words[0] + ": camera at " + distance + " m");
}

}  // namespace standin
