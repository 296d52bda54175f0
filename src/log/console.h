// The console window shared by the mods of one process, and the settings that hide it.
#pragma once
#include <cstddef>

namespace bf::log {

bool open_console(const char* title, std::size_t length);
bool hide_console_requested();
// Takes the console control handler out again; called when the module goes away, so that no
// handler outlives the module's code.
void remove_console_handler();

}  // namespace bf::log
