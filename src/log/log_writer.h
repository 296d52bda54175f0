// What the runtime does with the log beyond mod_log: the line writer, the name before each line,
// the rotation and the handles given back when the module is freed.
#pragma once
#include <cstddef>

#include "base/compat.h"
#include "log/log.h"

namespace bf::log {

// Writes the formatted text as one line as it stands (mod_log adds the line feed).
void log_line(const char* format, ...) BF_PRINTF(1, 2);
void set_log_name(const char* text, std::size_t length);
void rotate_log();
// Closes the log's handles of this module (its append lock, a console handle it opened); called
// when the module is freed, after its last line.
void release_log_handles();

}  // namespace bf::log
