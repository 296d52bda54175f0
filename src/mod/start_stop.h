// The mod body's start and stop: the features set up and undone in their fixed orders.
#pragma once

namespace bf::mod {

// The start under a given name (null: "longreach"); bf_mod_start runs it as "longreach".
void start_mod(const char* name);
void stop_mod();

}  // namespace bf::mod
