// The game verification applied to an executable file on disk, and what the diagnosis needs
// beyond the mod's own report: every entry that does not hold, how the file fares against the
// other executable of the build, and whether it is an executable of the game at all.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "check/pe_file.h"
#include "game/signature_pass.h"
#include "game/verify.h"

namespace bf::check {

class progress;

struct entry_failure {
    std::size_t index = 0;  // in the part of the file's kind
    game::entry_outcome outcome = game::entry_outcome::differs;
};

struct file_findings {
    game::verification_report report;    // what the mod would report on this file
    std::string digest;                  // the file's SHA-256
    std::size_t matched = 0;             // entries of the file's part that hold, of all of them
    std::vector<entry_failure> failures; // the others, in table order
    std::size_t other_matched = 0;       // entries of the other part that hold in this file
    bool digest_is_other = false;        // the digest is the other executable's
    std::size_t places_inside = 0;       // entries of the file's part whose place lies in its sections
    std::size_t other_places_inside = 0; // the same for the other part
};

// path is the one that the report shows (the full path of the file); shown is told how far the
// hashing is.
file_findings check_file(const std::wstring& path, const pe_file& file, progress* shown = nullptr);

// Why the file is no executable of the game at all, in a few words (empty when it may be one):
// not an x64 program, or a program whose sections do not hold the places of the mapping, of
// either executable of the build, where a build of the game has them.
std::string not_the_game(const pe_file& file, const file_findings& findings);

}  // namespace bf::check
