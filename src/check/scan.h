// Where a signature occurs in the code of an executable file: after a game update, the places
// that the functions of the mapping moved to.
#pragma once
#include <cstdint>
#include <vector>

#include "check/pe_file.h"
#include "game/verify.h"

namespace bf::check {

// Every RVA of the file's code sections (code or executable) where the pattern matches, with its
// wildcards, in ascending order; a match does not run past the section's raw data.
std::vector<std::uint32_t> find_signature(const pe_file& file, const game::signature_pattern& pattern);

}  // namespace bf::check
