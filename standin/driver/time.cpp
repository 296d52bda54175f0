// time COUNT COMMAND ...: runs a body command COUNT times and gives the time per run and the last
// run's result line. The command is parsed once; only the game's work is in the loop.
#include <cstdio>

#include "body_operations.h"

namespace standin {

namespace {

constexpr std::uint64_t most_runs = 1000000000;

}  // namespace

void time_command(driver_state& state, const std::string& args) {
    const std::size_t space = args.find_first_of(" \t");
    std::uint64_t count = 0;
    const body_command* command = nullptr;
    std::string rest;
    if (space != std::string::npos && parse_decimal(args.substr(0, space), count) && count > 0 && count <= most_runs) {
        rest = args.substr(args.find_first_not_of(" \t", space));
        const std::size_t end = rest.find_first_of(" \t");
        command = find_body_command(rest.substr(0, end));
        rest = end == std::string::npos ? std::string() : rest.substr(end);
    }
    if (!command) {
        emit_error("usage: time COUNT COMMAND ... (COUNT 1 to 1000000000; COMMAND place, replace, find, unplace, "
                   "find-many, range, bounds or walk)");
        return;
    }
    body_operation op;
    std::string error;
    if (!prepare_body_operation(state, *command, rest, op, error)) {
        emit_error(error);
        return;
    }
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
