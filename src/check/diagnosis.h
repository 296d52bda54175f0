// What the findings on a file mean for a player: which case it looks like, in plain words.
#pragma once
#include <string>
#include <vector>

#include "check/file_check.h"
#include "check/pe_file.h"

namespace bf::check {

enum class file_case {
    the_build,          // the executable the mapping describes: the mod starts
    other_executable,   // the server given where the client was meant, or the reverse
    mapping_wrong,      // the digest matches, yet signatures fail: the mapping itself is at fault
    modified,           // the digest differs, every signature holds
    modified_in_places, // the digest differs and a few signatures fail
    updated,            // most signatures fail: another build of the game
};

// "the client" or "the dedicated server".
std::string kind_name(bool server);

[[nodiscard]] file_case diagnose(const file_findings& findings);

// The diagnosis that ends the check's output: "Diagnosis:", the build the mod expects, the
// file's SHA-256 and what the case means, each line but the first indented by two blanks.
std::vector<std::string> diagnosis_lines(const file_findings& findings);

// Why a file cannot be checked.
enum class refusal {
    missing,       // no such file
    folder,        // a folder where the executable was meant
    unreadable,    // the system does not let it be read
    not_the_game,  // not an x64 program with the game's code (or not a PE32+ executable at all)
    truncated,     // the headers promise bytes that the file does not have
};

// What standard error says about a file that cannot be checked: the first line names the file
// and what is wrong ("detail" says it in the reader's own terms), the lines after it, indented by
// two blanks, what to do. game_files: the game's executables found in a folder that was given.
std::vector<std::string> refusal_lines(const std::wstring& path, refusal kind, const std::string& detail,
                                       const std::vector<std::wstring>& game_files);

}  // namespace bf::check
