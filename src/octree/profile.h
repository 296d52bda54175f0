// The timing profile: a summary of the octree work of each busy phase (a load or a spawn), that is
// a stretch of octree activity that ends with half a second of quiet or has lasted ten seconds.
// The octree report thread watches the activity every half second.
#pragma once
#include <cstdint>

#include <intrin.h>

namespace bf::octree {

// A busy phase is summed up after this many busy ticks in a row.
inline constexpr std::int32_t longest_busy_ticks = 20;
inline constexpr double seconds_per_tick = 0.5;
// Call sites shown in a summary.
inline constexpr std::uint32_t summary_call_sites = 6;

// The profile's clock: the time-stamp counter, which a game thread reads in a few cycles (the
// system's performance counter costs a call into the system, about 70 ns under Wine). Its rate is
// measured once against the performance counter, over the time from the clock's start to the first
// summary that needs it.
inline std::uint64_t profile_clock() { return __rdtsc(); }
// The start of the rate's measurement (the install, before it turns the profile on).
void start_profile_clock();
// Ticks of profile_clock per second: measured at the first call after the start (over at least
// 20 ms: it waits for the rest when the start was later), the same until the next start.
double profile_ticks_per_second();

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
