// The one log call of the program: time-stamped lines on the console and in the shared log file.
#pragma once
#include <string>

#include "base/compat.h"

namespace bf::log {

// printf-style; one line per call ("hh:mm:ss [mod name] message"), from any thread, at any time
// after load. Meant for events: each line opens, appends to and closes the file.
void mod_log(const char* format, ...) BF_PRINTF(1, 2);
// The shared log file's path (UTF-8): "brinefold_mods.log" in this process's temporary folder.
std::string log_path();

}  // namespace bf::log
