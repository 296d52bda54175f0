// The commands that work on one body of the session (place, replace, find, unplace, find-many,
// range, bounds, walk): each is parsed once and then run by the game's own functions, so that the
// time command can repeat the run alone.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "driver.h"

namespace standin {

struct body_command;

struct body_operation {
    const body_command* command = nullptr;
    std::string text;                    // the command as given, its words joined by one blank
    std::string body_word;               // N as given
    vehicle_body* body = nullptr;
    std::int32_t numbers[6] = {};        // the cell, or the box
    std::vector<std::int32_t> cells;     // find-many: three numbers a cell
    std::unique_ptr<part_record> part;   // place, replace: the record until the body keeps it
    std::int32_t box[6] = {};            // bounds: the game's answer
    std::uint32_t deepest = 0;           // walk: the game's answers and the driver's count
    std::uint32_t misplaced = 0;
    bool visit_throws = false;           // walk N throw
};

struct body_command {
    const char* name;
    const char* usage;
    int numbers;  // signed numbers after N; -1: one or more cells (a multiple of three)
    std::uint64_t (*run)(body_operation& op);
    // The result line of the last run; place and replace hand a placed record to the body here.
    std::string (*line)(body_operation& op, std::uint64_t result);
};

const body_command* find_body_command(const std::string& name);
// Reads "N ..." for the command; false with the error text (without "error: ").
bool prepare_body_operation(driver_state& state, const body_command& command, const std::string& args,
                            body_operation& op, std::string& error);
// Reads "COUNT COMMAND N ..." (time, repeat): COUNT from 1 to most, then the body command;
// false with the error text (usage when COUNT or the command's name is wrong).
bool prepare_counted_operation(driver_state& state, const std::string& args, std::uint64_t most,
                               const std::string& usage, std::uint64_t& count, body_operation& op,
                               std::string& error);
// Body N of the session, or null when there is none (never built, or freed).
vehicle_body* session_body(driver_state& state, const std::string& word);

}  // namespace standin
