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
#include "check/report.h"
#include "base/text.h"

namespace {

constexpr int exit_match = 0;
constexpr int exit_no_match = 1;
constexpr int exit_cannot_check = 2;

// Also printed after the message of every usage error.
constexpr char usage[] =
    "usage: longreach-check [--all] [--scan] <path to the game executable>\n"
    "  Checks, without starting the game, whether the executable is the build that longreach is made for.\n"
    "  --all   list every mapping entry whose signature does not match, not only the first\n"
    "  --scan  search the file's code for the signature of each listed entry and print where it occurs\n";

// UTF-8 text to a console in its own characters, to a pipe or a file as UTF-8 bytes.
void write_text(DWORD which, const std::string& text) {
    // Null means that the process has no such standard handle; the text is then dropped, and the
    // exit code alone tells the result.
    HANDLE out = GetStdHandle(which);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    DWORD written = 0;
    // GetConsoleMode fails on a pipe or a file, which is how the two kinds of output are told
    // apart.
    if (GetConsoleMode(out, &mode)) {
        const std::wstring wide = bf::mod::to_wide(text);
        WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

int usage_error(const std::string& what) {
    write_text(STD_ERROR_HANDLE, "longreach-check: " + what + "\n" + usage);
    return exit_cannot_check;
}

// The first call returns the size needed with the terminating null, the second the length without
// it: for a full path of 8 characters n is 9 and written is 8. If the second call fails or no
// longer fits, the path goes on as it was given.
std::wstring full_path(const std::wstring& path) {
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    if (written == 0 || written >= n) return path;
    full.resize(written);
    return full;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    bf::check::check_options options;
    std::vector<std::wstring> paths;
    bool options_end = false;  // after "--" every argument is a path
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view arg = argv[i];
        if (options_end) {
            paths.emplace_back(arg);
        } else if (arg == L"--") {
            options_end = true;
        } else if (arg == L"--all") {
            options.all = true;
        } else if (arg == L"--scan") {
            options.scan = true;
        } else if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
            // Acts as soon as it is reached: arguments after it are not looked at, but an unknown
            // option before it has already ended the run.
            write_text(STD_OUTPUT_HANDLE, usage);
            return exit_match;
        } else if (arg.size() > 1 && arg[0] == L'-') {
            // A lone "-" is not an option and falls through to the paths; a path that begins with
            // "-" has to come after "--".
            return usage_error("unknown option " + bf::mod::to_utf8(arg));
        } else {
            paths.emplace_back(arg);
        }
    }
    if (paths.empty()) return usage_error("no executable given");
    if (paths.size() > 1) return usage_error("one executable at a time");

    // Made absolute before the read, so that an error message and the report both name the full
    // path.
    const std::wstring path = full_path(paths[0]);
    bf::check::pe_result read = bf::check::read_pe_file(path);
    if (read.error != bf::check::pe_error::none) {
        write_text(STD_ERROR_HANDLE, "longreach-check: cannot check " + bf::mod::to_utf8(path) + ": " + read.text + "\n");
        return exit_cannot_check;
    }
    const bf::check::file_findings findings = bf::check::check_file(path, read.file);
    std::string text;
    for (const std::string& line : bf::check::check_report(findings, read.file, options)) text += line + "\n";
    write_text(STD_OUTPUT_HANDLE, text);
    // The exit code follows the diagnosis and not report.verified, so a script sees 0 just when
    // the diagnosis is the_build.
    return bf::check::diagnose(findings) == bf::check::file_case::the_build ? exit_match : exit_no_match;
}
