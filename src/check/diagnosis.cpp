/*
 * Turns the findings on a file into the lines a player reads. There are two ways through: a file
 * that could be checked is put into one case by diagnose, and diagnosis_lines words that case; a
 * file that could not be checked goes to refusal_lines with the kind of refusal and a detail.
 * diagnose weighs the digest and the failing signatures, and the order of its tests decides
 * between cases that overlap. Nothing is printed here: the lines are given back without line ends,
 * for the caller to join.
 */
#include "check/diagnosis.h"

#include <string_view>

#include "game/mapping.h"
#include "base/text.h"

namespace bf::check {

namespace {

std::string file_name(bool server) { return base::to_utf8(server ? game::server_file_name : game::client_file_name); }

// What a player does about a changed, damaged or cut copy of the game's executable.
constexpr char restore_files[] = "restore the game's files (let the launcher verify them)";

std::string which_files() {
    return "Give the path of the game's " + file_name(false) + " (the client) or " + file_name(true) +
           " (the dedicated server).";
}
std::string build_name() { return std::string("Brinefold ") + game::game_version + ", build " + game::game_build; }

}  // namespace

std::string kind_name(bool server) { return server ? "the dedicated server" : "the client"; }

file_case diagnose(const file_findings& f) {
    if (f.report.verified) return file_case::the_build;
    const std::size_t count = game::get_mapping_part(f.report.is_server).count;
    // The test for failures keeps a file on which its own signatures all hold from being taken for
    // the other executable when the other part's hold too. A digest that equals the other
    // executable's needs no such support.
    if (f.digest_is_other || (!f.failures.empty() && f.other_matched == count)) return file_case::other_executable;
    // The file was not verified although its digest is right, so the fault lies with the
    // signatures and not with the file.
    if (f.report.sha_ok) return file_case::mapping_wrong;
    // From here on the digest is wrong, so a full set of matching signatures places the change
    // outside the checked code.
    if (f.failures.empty()) return file_case::modified;
    // A game update moves nearly every function; a patch to the file touches a few.
    if (f.failures.size() * 2 > count) return file_case::updated;
    // Exactly half still counts as changed in places: of 10 entries, 5 failures give 10 > 10,
    // which is false, while 6 give 12 > 10 and mean an update.
    return file_case::modified_in_places;
}

std::vector<std::string> diagnosis_lines(const file_findings& f) {
    const bool server = f.report.is_server;
    const game::mapping_part part = game::get_mapping_part(server);
    // A fragment such as "3 of the 40", which three of the cases below build into their sentences.
    const std::string failing = std::to_string(f.failures.size()) + " of the " + std::to_string(part.count);
    const std::string restore = std::string("The mod does not start on a changed file: ") + restore_files + ".";
    std::vector<std::string> lines = {
        "Diagnosis:",
        "  The mod expects " + kind_name(server) + " of " + build_name() + ", SHA-256 " + part.sha256 + ".",
        "  This file's SHA-256 is " + f.digest + ".",
    };
    switch (diagnose(f)) {
        case file_case::the_build:
            lines.push_back("  This file is that executable: the mod will start on it.");
            lines.push_back("  If the mod's log said NOT STARTED with \"SHA-256: OK\" and fewer than " +
                            std::to_string(part.count) + " signatures, this");
            lines.push_back("  file is right and something changed the running game's code before the mod checked it,");
            lines.push_back("  most likely another mod: start the game without the other mods, then add them back one");
            lines.push_back("  at a time to find the one.");
            break;
        case file_case::other_executable:
            // The kind in the findings is the one the file was taken for, so the file itself is
            // the opposite: with server false, it is the dedicated server, given where the client
            // was meant. A matching digest is named as the reason before matching signatures,
            // being the stronger proof.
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
            lines.push_back("  code is that of build " + std::string(game::game_build) +
                            " with changes elsewhere (a tool or another mod that patches");
            lines.push_back("  the file, or a damaged copy).");
            lines.push_back("  " + restore);
            break;
        case file_case::modified_in_places:
            lines.push_back("  The executable was modified at " + failing +
                            " places the mod checks; the other signatures match, so");
            lines.push_back("  this is build " + std::string(game::game_build) +
                            " with changed code (a tool or another mod that patches the file).");
            lines.push_back("  " + restore);
            break;
        case file_case::updated:
            lines.push_back("  The game was updated, or this is another build: " + failing +
                            " signatures are not at their places.");
            lines.push_back("  This version of longreach is made for build " + std::string(game::game_build) +
                            " only and does not start on another: wait for a");
            lines.push_back("  version of the mod made for the game's new build.");
            break;
    }
    return lines;
}

std::vector<std::string> refusal_lines(const std::wstring& path, refusal kind, const std::string& detail,
                                       const std::vector<std::wstring>& game_files) {
    const std::string head = "longreach-check: cannot check " + base::to_utf8(path) + ": ";
    // A file named as the game's executable is the game's own file, damaged, more often than not.
    const std::wstring name = base::lower_file_name(path);
    // Only the not_the_game answer uses this. The name was lowered, so the two constants have to
    // be in lower case to be found equal.
    const bool game_name = name == game::client_file_name || name == game::server_file_name;
    switch (kind) {
        case refusal::missing:
            return {head + detail + ".", "  " + which_files()};
        case refusal::folder: {
            std::vector<std::string> lines = {head + detail + "."};
            if (game_files.empty()) {
                lines.push_back("  " + which_files());
            } else {
                lines.push_back("  Give the path of the game's executable in it, for example:");
                // Each file found becomes a command ready to be typed, in quotes because a path
                // may contain blanks.
                for (const std::wstring& file : game_files)
                    lines.push_back("    longreach-check \"" + base::to_utf8(file) + "\"");
            }
            return lines;
        }
        case refusal::unreadable:
            return {head + detail + "."};
        case refusal::not_the_game:
            if (game_name)
                return {head + "this is not the game's executable (" + detail + ").",
                        std::string("  If it is the game's own file, it is damaged: ") + restore_files + "."};
            return {head + "this is not the game's executable (" + detail + ").", "  " + which_files()};
        case refusal::truncated: {
            // The detail may begin with this same word; it is cut so that the message does not say
            // it twice: "truncated: x" becomes "the file is cut short (x)".
            constexpr std::string_view said = "truncated: ";
            const std::string what = detail.starts_with(said) ? detail.substr(said.size()) : detail;
            return {head + "the file is cut short (" + what + ").",
                    std::string("  A damaged or incomplete copy: ") + restore_files + "."};
        }
    }
    // Every refusal returns above; this line answers a value outside the enumeration and gives the
    // function a result on all paths.
    return {head + detail + "."};
}

}  // namespace bf::check
