// The one log call of the program: time-stamped lines on the console and in the shared log file.
#pragma once
#include <cstddef>
#include <string>

#include "base/compat.h"

namespace bf::mod {

void mod_log(const char* format, ...) BF_PRINTF(1, 2);
void log_line(const char* format, ...) BF_PRINTF(1, 2);
void set_log_name(const char* text, std::size_t length);
std::string log_path();
void rotate_log();

bool open_console(const char* title, std::size_t length);
bool hide_console_requested();
// Takes the console control handler out again; called when the module goes away, so that no
// handler outlives the module's code.
void remove_console_handler();
// Closes the log's handles of this module (its append lock, a console handle it opened); called
// when the module is freed, after its last line.
void release_log_handles();

}  // namespace bf::mod
