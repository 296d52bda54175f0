// The part placement wrapper: parts that are not placed are counted, the first twenty between two
// totals are logged with their cell, and the report thread (report.h) logs a total every half
// second in which parts were refused.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace bf::octree {

// The game's placement takes the body and the part and tells in its low byte whether it placed it.
using placement_function = std::uint64_t (*)(void* body, const void* part);
std::uint64_t placement_wrapper(void* body, const void* part);
extern void* placement_trampoline;

// The game's part placement, which the wrapper replaces.
inline constexpr std::uint32_t part_placement_rva = 0x4ac8f0;
// The game's own trees hold parts within +-255 cells.
inline constexpr std::int32_t game_part_limit = 255;
// A part record holds its cell as three signed 32-bit values from this offset.
inline constexpr std::size_t part_cell_offset = 8;
inline constexpr std::uint32_t cell_lines_per_total = 20;

inline constexpr char refused_large_tree[] = "beyond the cursor limit of this mod";
inline constexpr char refused_game_tree[] = "its vehicle body is older than the mod (game limit +-255; reload the world)";

// Parts not placed since the last total, and cell lines logged since then.
extern std::atomic<std::uint32_t> refused_parts;
extern std::atomic<std::uint32_t> logged_parts;

}  // namespace bf::octree
