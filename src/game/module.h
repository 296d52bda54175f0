// The game module view: where the running game's main module lies, and the lookups built on it.
// The verification sets it at the start, before the mod body runs.
#pragma once
#include <cstdint>

namespace bf::mod {

void* game_base();
// Address of a client-build RVA in the running game (translated on the server), or null.
void* game_address(std::uint32_t rva);
bool is_function_start(const void* address);

// A place of the game's code that a feature expected and found different, on a game whose code
// matched at the start: another mod changed it in the running game. Logs the indented line that
// says so under the feature's own refusal and counts it; the count tells a mod that changed
// nothing why.
void note_changed_place(std::uint32_t rva, const char* feature);
std::uint32_t changed_places_noted();

}  // namespace bf::mod
