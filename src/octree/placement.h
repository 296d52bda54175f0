// The part placement wrapper and the octree report thread: parts that are not placed are counted,
// the first twenty between two totals are logged with their cell, and a total follows every half
// second in which parts were refused.
#pragma once
#include <atomic>
#include <cstdint>

#include <windows.h>

namespace bf::mod {

// The game's own trees hold parts within +-255 cells.
inline constexpr std::int32_t game_part_limit = 255;
// A part record holds its cell as three signed 32-bit values from this offset.
inline constexpr std::size_t part_cell_offset = 8;
inline constexpr std::uint32_t cell_lines_per_total = 20;
inline constexpr DWORD report_interval_ms = 500;
inline constexpr DWORD report_stop_wait_ms = 2000;

inline constexpr char refused_large_tree[] = "beyond the cursor limit of this mod";
inline constexpr char refused_game_tree[] = "its vehicle body is older than the mod (game limit +-255; reload the world)";

// Parts not placed since the last total, and cell lines logged since then.
extern std::atomic<std::uint32_t> refused_parts;
extern std::atomic<std::uint32_t> logged_parts;

// The game's placement takes the body and the part and tells in its low byte whether it placed it.
using placement_function = std::uint64_t (*)(void* body, const void* part);
std::uint64_t placement_wrapper(void* body, const void* part);
extern void* placement_trampoline;

// The octree report thread, the body of a mod_worker (runtime/mod_worker.h), which it is given as
// its parameter: logs the totals every half second, and while the profile is on watches its busy
// phases, until the worker's stop (or an event that cannot be waited for); then ends with 0.
DWORD octree_report_thread(void* worker);

}  // namespace bf::mod
