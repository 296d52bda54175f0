// time COUNT COMMAND ...: runs a body command COUNT times and gives the time per run and the last
// run's result line. The command is parsed once; only the game's work is in the loop.
#include <cstdio>

#include "body_operations.h"

namespace standin {

namespace {

constexpr std::uint64_t most_runs = 1000000000;

}  // namespace

void time_command(driver_state& state, const std::string& args) {
    std::uint64_t count = 0;
    body_operation op;
    std::string error;
    if (!prepare_counted_operation(state, args, most_runs,
                                   "usage: time COUNT COMMAND ... (COUNT 1 to 1000000000; COMMAND place, replace, "
                                   "find, unplace, find-many, range, bounds or walk)",
                                   count, op, error)) {
        emit_error(error);
        return;
    }
    const body_command* command = op.command;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    std::uint64_t result = 0;
    QueryPerformanceCounter(&start);
    for (std::uint64_t i = 0; i < count; ++i) result = command->run(op);
    QueryPerformanceCounter(&end);
    const double ns = static_cast<double>(end.QuadPart - start.QuadPart) * 1e9 /
                      static_cast<double>(frequency.QuadPart) / static_cast<double>(count);
    char per_run[48];
    std::snprintf(per_run, sizeof per_run, "%.1f", ns);
    const std::string last = command->line(op, result);
    emit("time " + std::to_string(count) + " " + op.text + ": " + per_run + " ns per run (" + last + ")");
}

}  // namespace standin
