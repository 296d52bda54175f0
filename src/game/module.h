// The game module view: where the running game's main module lies, and the lookups built on it.
// The verification sets it at the start, before the mod body runs.
#pragma once
#include <cstdint>

namespace bf::mod {

void* game_base();
// Address of a client-build RVA in the running game (translated on the server), or null.
void* game_address(std::uint32_t rva);
bool is_function_start(const void* address);

}  // namespace bf::mod
