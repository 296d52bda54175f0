// One line for a benchmark goal: what was measured, the goal, and whether it holds. Every goal
// line starts with "goal:", so that scripts/bench.sh gathers them at the end of its run.
#pragma once
#include <cstdio>

namespace bench {

enum class goal_bound { at_most, at_least };

// `measured` and `goal` in one unit (a ratio, nanoseconds...), printed with `unit` after them;
// `against` says what the measured figure is taken against (the floor or the baseline).
inline bool goal_line(const char* name, double measured, goal_bound bound, double goal, const char* unit,
                      const char* against) {
    const bool met = bound == goal_bound::at_most ? measured <= goal : measured >= goal;
    std::printf("goal: %-52s %9.2f%s (goal %s %.2f%s; %s)  %s\n", name, measured, unit,
                bound == goal_bound::at_most ? "<=" : ">=", goal, unit, against, met ? "met" : "NOT met");
    std::fflush(stdout);
    return met;
}

}  // namespace bench
