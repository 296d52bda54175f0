// repeat MS COMMAND ...: runs a body command over and over for MS milliseconds, as a long load
// keeps the game's octree busy, and gives the number of runs and the last run's result line.
#include "body_operations.h"

namespace standin {

namespace {

constexpr std::uint64_t longest_ms = 600000;

}  // namespace

void repeat_command(driver_state& state, const std::string& args) {
    const std::size_t space = args.find_first_of(" \t");
    std::uint64_t ms = 0;
    const body_command* command = nullptr;
    std::string rest;
    if (space != std::string::npos && parse_decimal(args.substr(0, space), ms) && ms > 0 && ms <= longest_ms) {
        rest = args.substr(args.find_first_not_of(" \t", space));
        const std::size_t end = rest.find_first_of(" \t");
        command = find_body_command(rest.substr(0, end));
        rest = end == std::string::npos ? std::string() : rest.substr(end);
    }
    if (!command) {
        emit_error("usage: repeat MS COMMAND ... (MS 1 to 600000; COMMAND place, replace, find, unplace, find-many, "
                   "range, bounds or walk)");
        return;
    }
    body_operation op;
    std::string error;
    if (!prepare_body_operation(state, *command, rest, op, error)) {
        emit_error(error);
        return;
    }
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
