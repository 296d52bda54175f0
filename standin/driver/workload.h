// The game's busy work: game threads that run the two steps of standin/game/busy_heavy.S and
// busy_light.S for a given time, three rounds of the heavy step to one of the light step. The
// driver's busy command and the sampler's benchmark run the same work.
#pragma once
#include <cstdint>

extern "C" {
std::uint32_t game_busy_heavy(std::uint64_t rounds, std::uint32_t seed);  // rounds at least 1
std::uint32_t game_busy_light(std::uint64_t rounds, std::uint32_t seed);
}

namespace standin {

struct workload_result {
    bool ran = false;              // every thread could be started
    std::uint64_t heavy_ticks = 0;  // performance-counter ticks spent in each step, all threads
    std::uint64_t light_ticks = 0;
    std::uint64_t steps = 0;        // pairs of a heavy and a light step done, all threads
};

// Runs threads game threads for ms milliseconds (each does at least one pair of steps) and waits
// for them. ready, when given, is called once every thread exists, before their work begins.
workload_result run_workload(std::uint32_t threads, std::uint32_t ms, void (*ready)() = nullptr);

}  // namespace standin
