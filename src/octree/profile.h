// The timing profile: a summary of the octree work of each busy phase (a load or a spawn), that is
// a stretch of octree activity that ends with half a second of quiet or has lasted ten seconds.
// The octree report thread watches the activity every half second.
#pragma once
#include <cstdint>

namespace bf::octree {

// A busy phase is summed up after this many busy ticks in a row.
inline constexpr std::int32_t longest_busy_ticks = 20;
inline constexpr double seconds_per_tick = 0.5;
// Call sites shown in a summary.
inline constexpr std::uint32_t summary_call_sites = 6;

// Bodies made and removed, and the calls of all seven operations; read without a lock.
std::uint64_t activity_sum();

// The report thread's own record of the phase it watches.
struct busy_phase {
    std::uint64_t previous = 0;  // the activity sum at the last tick
    std::int32_t busy_ticks = 0;
};

// One tick: counts a tick with activity, and logs the summary when the phase has gone quiet or
// reached its longest.
void busy_phase_step(busy_phase& phase);

// Logs the counters of the phase and zeroes them.
void profile_summary(double seconds);

}  // namespace bf::octree
