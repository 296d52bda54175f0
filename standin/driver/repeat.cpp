// repeat MS COMMAND ...: runs a body command over and over for MS milliseconds, as a long load
// keeps the game's octree busy, and gives the number of runs and the last run's result line.
#include "body_operations.h"

namespace standin {

namespace {

constexpr std::uint64_t longest_ms = 600000;

}  // namespace

void repeat_command(driver_state& state, const std::string& args) {
    std::uint64_t ms = 0;
    body_operation op;
    std::string error;
    if (!prepare_counted_operation(state, args, longest_ms,
                                   "usage: repeat MS COMMAND ... (MS 1 to 600000; COMMAND place, replace, find, "
                                   "unplace, find-many, range, bounds or walk)",
                                   ms, op, error)) {
        emit_error(error);
        return;
    }
    const body_command* command = op.command;
    const ULONGLONG end = GetTickCount64() + ms;
    std::uint64_t runs = 0, result = 0;
    do {
        result = command->run(op);
        ++runs;
    } while (GetTickCount64() < end);
    const std::string last = command->line(op, result);
    emit("repeat " + std::to_string(ms) + " " + op.text + ": " + std::to_string(runs) + " runs (" + last + ")");
}

}  // namespace standin
