// The game module view: where the running game's main module lies, and the lookups built on it.
// The verification sets it at the start, before the mod body runs.
#pragma once
#include <cstdint>

namespace bf::game {

// The running game's main module (its load address); null before the verification set the view.
// From any thread once bf_mod_start runs; the lookups below take no lock and allocate nothing.
void* game_base();
// Address of a client-build RVA in the running game (translated on the dedicated server), or null
// when the place does not exist there (or before the view is set).
void* game_address(std::uint32_t rva);
// True when address is the first instruction of a function of the game: the start of a function's
// unwind entry, or, for a leaf function without one, a byte after the compiler's int3 padding.
bool is_function_start(const void* address);

// A place of the game's code that a feature expected and found different, on a game whose code
// matched at the start: another mod changed it in the running game. Logs the indented line that
// says so under the feature's own refusal and counts it; the count tells a mod that changed
// nothing why.
void note_changed_place(std::uint32_t rva, const char* feature);
std::uint32_t changed_places_noted();

}  // namespace bf::game
