// The lines of brinefold_mods.log as longreach writes them: "hh:mm:ss [name] message", and what
// each of longreach's messages says. The texts are the ones of the mod's start, its features, its
// sampler and profile and its shutdown; the tests run the stand-in game and check that every line
// it writes is read as what it is.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace bf::report {

// The name in brackets of longreach's lines.
inline constexpr std::string_view mod_name = "longreach";

// A line split at its stamp and name. clock is seconds since midnight.
struct log_line {
    std::int32_t clock = 0;
    std::string_view name;
    std::string_view message;
};

// false when the text is not a whole log line: no stamp, no closing bracket, or bytes that are
// no text (control characters, invalid UTF-8).
[[nodiscard]] bool split_log_line(std::string_view text, log_line& line);

enum class message_kind : std::uint8_t {
    loaded,             // the mod started on the build of the mapping
    loaded_any_game,    // started without the mapping
    not_started,        // the game is not the build of the mapping
    not_started_detail, // "  File: ..." and the lines after it
    sampler_on,
    sampler_period,     // "sampler: 5 s, N samples, M in the game's code"
    sampler_place,      // "sampler:   rva  count  (share %)"
    profile_on,
    profile_phase,      // "longreach profile: busy phase of about ..."
    profile_operation,
    profile_site,       // "longreach profile:     find from ..."
    loop_find,          // the loop find's start line and its verdicts
    status,             // "longreach status: ..."
    refusal,            // a part that was not placed
    refusal_total,
    face_left_out,      // a face without a partner left out
    face_detail,        // the indented lines about its block
    face_total,
    still_large,        // bodies that keep the large octree at the shutdown
    cursor_back,
    warning,
    error,
    unloaded,
    damaged_report,     // a sampler or profile line whose numbers cannot be read
    feature,            // another of longreach's own lines ("longreach: ...")
    other,              // a line of the runtime that is none of the above
};

inline constexpr int operation_count = 7;
// In the order of the profile's lines.
inline constexpr const char* operation_names[operation_count] = {"find", "insert", "remove", "clear",
                                                                 "bounds", "range", "whole"};
enum tree_kind : int { large_trees = 0, game_trees = 1 };

// What a message says; only the fields of its kind are set.
struct message {
    message_kind kind = message_kind::other;
    // sampler_period: seconds, all, game. profile_phase: seconds, made (all), removed (game).
    double seconds = 0;
    std::uint64_t all = 0;
    std::uint64_t game = 0;
    // sampler_place: rva, count, share. profile_site: rva, count (calls), size, corner_x, registered.
    std::uint32_t rva = 0;
    std::uint64_t count = 0;
    double share = 0;
    std::int32_t size = 0;
    std::int32_t corner_x = 0;
    bool registered = false;
    // profile_operation: the operation, and by tree_kind its calls, milliseconds and microseconds each.
    int operation = 0;
    std::uint64_t calls[2] = {0, 0};
    double ms[2] = {0, 0};
    double us_each[2] = {0, 0};
    // unloaded: the hooks the runtime removed.
    std::uint64_t hooks = 0;
};

// What one of longreach's messages (the text after "[longreach] ") says.
[[nodiscard]] message read_message(std::string_view text);

// "hh:mm:ss" of seconds since midnight (taken modulo a day).
std::string clock_text(std::int64_t seconds);

}  // namespace bf::report
