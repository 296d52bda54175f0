// The signature pass of the verification on its own: the benchmark times it on a mapped image.
#pragma once
#include <cstddef>

#include "game/mapping.h"

namespace bf::mod {

// Walks the part's entries in order against the image at base (each entry's own RVA) and returns
// how many matched before the first that does not; part.count when all of them match.
std::size_t match_signatures(const void* base, const mapping_part& part);

}  // namespace bf::mod
