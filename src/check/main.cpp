// longreach-check: the mod's game check applied to an executable file, without starting the game.
// Exit code 0 when the file is the build of the mapping, 1 when it is not, 2 when it cannot be
// checked (or the command line is wrong).
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "check/diagnosis.h"
#include "check/file_check.h"
#include "check/pe_file.h"
#include "check/progress.h"
#include "check/report.h"
#include "base/text.h"
#include "game/mapping.h"

namespace {

constexpr int exit_match = 0;
constexpr int exit_no_match = 1;
constexpr int exit_cannot_check = 2;

constexpr char usage[] =
    "usage: longreach-check [--all] [--scan] <path to the game executable>\n"
    "  Checks, without starting the game, whether the executable is the build that longreach is made for.\n"
    "  --all   list every mapping entry whose signature does not match, not only the first\n"
    "  --scan  search the file's code for the signature of each listed entry and print where it occurs\n";

void write_text(DWORD which, const std::string& text) { bf::base::write_standard(which, text); }

// GetConsoleMode succeeds on a console handle alone, so its failure marks a pipe, a file or a
// missing handle.
bool is_console(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != FALSE;
}

// The progress line: on a console rewritten in place, elsewhere (a pipe, a file) one line each time.
void show_progress(const std::string& line, bool last) {
    if (is_console(STD_ERROR_HANDLE)) {
        // Blanks over what a longer line before it left.
        constexpr std::size_t width = 79;
        // The carriage return below goes back to the start of the row without clearing it. A line
        // of 30 characters gets 49 blanks, enough to wipe an earlier one of up to 79; a line of 79
        // or more goes out as it is.
        const std::string padded = line.size() < width ? line + std::string(width - line.size(), ' ') : line;
        write_text(STD_ERROR_HANDLE, "\r" + padded + (last ? "\n" : ""));
    } else {
        write_text(STD_ERROR_HANDLE, line + "\n");
    }
}

// The game's executables in a folder that was given in their place.
std::vector<std::wstring> game_files_in(const std::wstring& folder) {
    std::vector<std::wstring> found;
    for (const wchar_t* name : {bf::game::client_file_name, bf::game::server_file_name}) {
        const std::wstring path = folder + (folder.ends_with(L'\\') ? L"" : L"\\") + name;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) found.push_back(path);
    }
    return found;
}

// The folder is searched only when a folder was given, since refusal_lines uses the list in that
// case alone. Returning the exit code lets wmain end with this call.
int cannot_check(const std::wstring& path, bf::check::refusal kind, const std::string& detail) {
    const std::vector<std::wstring> game_files =
        kind == bf::check::refusal::folder ? game_files_in(path) : std::vector<std::wstring>{};
    std::string text;
    for (const std::string& line : bf::check::refusal_lines(path, kind, detail, game_files)) text += line + "\n";
    write_text(STD_ERROR_HANDLE, text);
    return exit_cannot_check;
}

bf::check::refusal refusal_of(bf::check::pe_error error) {
    switch (error) {
        case bf::check::pe_error::missing: return bf::check::refusal::missing;
        case bf::check::pe_error::folder: return bf::check::refusal::folder;
        case bf::check::pe_error::not_pe32plus: return bf::check::refusal::not_the_game;
        case bf::check::pe_error::truncated: return bf::check::refusal::truncated;
        // wmain calls this only after an error, so none does not arrive here; it shares the answer
        // of unreadable.
        case bf::check::pe_error::none:
        case bf::check::pe_error::unreadable: break;
    }
    return bf::check::refusal::unreadable;
}

int usage_error(const std::string& what) {
    write_text(STD_ERROR_HANDLE, "longreach-check: " + what + "\n" + usage);
    return exit_cannot_check;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    bf::check::check_options options;
    std::vector<std::wstring> paths;
    bool options_end = false;  // after "--" every argument is a path
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view arg = argv[i];
        // Tested first, so that after -- even --all is taken as a path.
        if (options_end) {
            paths.emplace_back(arg);
        } else if (arg == L"--") {
            options_end = true;
        } else if (arg == L"--all") {
            options.all = true;
        } else if (arg == L"--scan") {
            options.scan = true;
        } else if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
            write_text(STD_OUTPUT_HANDLE, usage);
            // Asking for help is no failure, so it ends with 0, the code of a match, without
            // looking at the remaining arguments.
            return exit_match;
        } else if (arg.size() > 1 && arg[0] == L'-') {
            // A lone - is too short for this branch and is kept as a path.
            return usage_error("unknown option " + bf::base::to_utf8(arg));
        } else {
            paths.emplace_back(arg);
        }
    }
    if (paths.empty()) return usage_error("no executable given");
    if (paths.size() > 1) return usage_error("one executable at a time");

    const std::wstring path = bf::base::full_path(paths[0]);
    // Reading, hashing and the report are all handed this object to tell how far they are. After
    // begin, each way out calls end before it writes its own text, so the progress display is
    // finished first.
    bf::check::progress shown(GetTickCount64, show_progress);
    shown.begin();
    bf::check::pe_result read = bf::check::read_pe_file(path, &shown);
    if (read.error != bf::check::pe_error::none) {
        shown.end();
        return cannot_check(path, refusal_of(read.error), read.text);
    }
    const bf::check::file_findings findings = bf::check::check_file(path, read.file, &shown);
    // This needs the findings, as it judges by how many of the mapping's places lie in the file's
    // sections. It has to come before diagnose, which would take a foreign program, where most
    // signatures fail, for an updated game.
    const std::string not_the_game = bf::check::not_the_game(read.file, findings);
    if (!not_the_game.empty()) {
        shown.end();
        return cannot_check(path, bf::check::refusal::not_the_game, not_the_game);
    }
    std::string text;
    for (const std::string& line : bf::check::check_report(findings, read.file, options, &shown)) text += line + "\n";
    shown.end();
    write_text(STD_OUTPUT_HANDLE, text);
    // Every case but the_build ends with 1, mapping_wrong included, although there the file's
    // digest is right.
    return bf::check::diagnose(findings) == bf::check::file_case::the_build ? exit_match : exit_no_match;
}
