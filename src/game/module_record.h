// The record behind the game module view (game/module.h), written by the verification.
#pragma once

namespace bf::game {

// Set by the verification (verify_main_module); tests that lay out a game of their own set it too.
struct game_module_record {
    void* lookup_base = nullptr;  // base used by game_address and is_function_start
    bool translate = false;       // RVAs pass through the server translation
};

game_module_record game_module();
void set_game_module(const game_module_record& record);

}  // namespace bf::game
