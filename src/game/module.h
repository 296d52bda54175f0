// The game module view: where the running game's main module lies and whether its RVAs are
// translated, and the lookups built on it.
#pragma once
#include <cstdint>

namespace bf::mod {

// Set by the verification (verify_main_module); tests that lay out a game of their own set it too.
struct game_module_record {
    void* lookup_base = nullptr;  // base used by game_address and is_function_start
    bool translate = false;       // RVAs pass through the server translation
};

game_module_record game_module();
void set_game_module(const game_module_record& record);
void* game_base();
// Address of a client-build RVA in the running game (translated on the server), or null.
void* game_address(std::uint32_t rva);
bool is_function_start(const void* address);

}  // namespace bf::mod
