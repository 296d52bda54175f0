// Where the find wrapper sends every outer find: the game's parameters and result.
#pragma once
#include <cstdint>

namespace bf::mod {

void* loop_find_call(void* tree, const std::int32_t* point, void* root, const std::int32_t* corner,
                     std::int32_t size);

}  // namespace bf::mod
