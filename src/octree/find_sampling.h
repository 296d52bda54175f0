// The find wrapper's sample of each outer find that keeps the game's geometry: the tree, the
// corner, the size and the place in the game that called the find.
#pragma once
#include <cstdint>

namespace bf::mod {

void sample_find_call(const void* tree, const std::int32_t* corner, std::int32_t size, const void* return_address);

}  // namespace bf::mod
