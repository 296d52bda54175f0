/*
 * Turns the findings about a game executable into a verdict and the text that explains it.
 * diagnose reduces the findings to one file_case; diagnosis_lines calls it and adds the lines for
 * that case after an opening that states the expected build and the file's own digest. Both take
 * the mapping part from the report's is_server flag, so the verdict and the printed failure count
 * refer to the same total.
 */
#include "check/diagnosis.h"

#include "game/mapping.h"
#include "base/text.h"

namespace bf::check {

namespace {

std::string file_name(bool server) { return mod::to_utf8(server ? mod::server_file_name : mod::client_file_name); }
std::string build_name() { return std::string("Brinefold ") + mod::game_version + ", build " + mod::game_build; }

}  // namespace

// Worded to stand in the middle of a sentence, hence the article and the small letter.
std::string kind_name(bool server) { return server ? "the dedicated server" : "the client"; }

// The first test that holds decides, and later ones build on it: past sha_ok the digest is known
// to be wrong, and past the empty check at least one signature has failed.
file_case diagnose(const file_findings& f) {
    if (f.report.verified) return file_case::the_build;
    const std::size_t count = mod::get_mapping_part(f.report.is_server).count;
    // The digest settles this alone. The signatures do so only if an expected one fails, so a file
    // in which both sets match is not called the other executable.
    if (f.digest_is_other || (!f.failures.empty() && f.other_matched == count)) return file_case::other_executable;
    if (f.report.sha_ok) return file_case::mapping_wrong;
    if (f.failures.empty()) return file_case::modified;
    // A game update moves nearly every function; a patch to the file touches a few.
    if (f.failures.size() * 2 > count) return file_case::updated;
    // With 20 signatures, 10 failures still land here, since 20 is not greater than 20; 11 make it
    // an update.
    return file_case::modified_in_places;
}

std::vector<std::string> diagnosis_lines(const file_findings& f) {
    const bool server = f.report.is_server;
    const mod::mapping_part part = mod::get_mapping_part(server);
    const std::string failing = std::to_string(f.failures.size()) + " of the " + std::to_string(part.count);
    // Used for the two modified cases only; for an updated game the advice is to wait for a new
    // version of the mod.
    const std::string restore =
        "The mod does not start on a changed file: restore the original (let the launcher verify the game's files).";
    std::vector<std::string> lines = {
        "Diagnosis:",
        "  The mod expects " + kind_name(server) + " of " + build_name() + ", SHA-256 " + part.sha256 + ".",
        "  This file's SHA-256 is " + f.digest + ".",
    };
    // There is no default, so a new file_case needs its own branch here, or the text ends after
    // the digest.
    switch (diagnose(f)) {
        case file_case::the_build:
            lines.push_back("  This file is that executable: the mod will start on it.");
            break;
        case file_case::other_executable:
            // server is the kind that was expected, so !server names what the file is. The digest
            // is given as the reason whenever it matched, even if the signatures did too.
            lines.push_back("  This file is " + kind_name(!server) + ", given where " + kind_name(server) +
                            " was meant: " +
                            (f.digest_is_other ? "its SHA-256 is that of " + kind_name(!server)
                                               : "the signatures of " + kind_name(!server) + " match in it") +
                            ".");
            lines.push_back("  Check " + kind_name(server) + " (" + file_name(server) +
                            ") instead: the mod takes the game for the dedicated server exactly when its file is "
                            "named " + file_name(true) + ".");
            break;
        case file_case::mapping_wrong:
            lines.push_back("  The file is that executable (its SHA-256 matches), yet " + failing +
                            " signatures do not match:");
            lines.push_back("  the mod's own mapping is wrong. Report this to the mod's author.");
            break;
        case file_case::modified:
            lines.push_back("  The executable was modified: its SHA-256 differs, yet every signature matches, so its");
            lines.push_back("  code is that of build " + std::string(mod::game_build) +
                            " with changes elsewhere (a tool or another mod that patches");
            lines.push_back("  the file, or a damaged copy).");
            lines.push_back("  " + restore);
            break;
        case file_case::modified_in_places:
            lines.push_back("  The executable was modified at " + failing +
                            " places the mod checks; the other signatures match, so");
            lines.push_back("  this is build " + std::string(mod::game_build) +
                            " with changed code (a tool or another mod that patches the file).");
            lines.push_back("  " + restore);
            break;
        case file_case::updated:
            lines.push_back("  The game was updated, or this is another build: " + failing +
                            " signatures are not at their places.");
            lines.push_back("  This version of longreach is made for build " + std::string(mod::game_build) +
                            " only and does not start on another: wait for a");
            lines.push_back("  version of the mod made for the game's new build.");
            break;
    }
    return lines;
}

}  // namespace bf::check
