// longreach-report: the sampler's, the profile's and the session's lines of brinefold_mods.log as
// one HTML page. Exit code 0 when the page was written from logs read whole, 1 when it was written
// but part of them could not be read (the page says which), 2 when no page was written: the log
// cannot be read, the page cannot be written, or the command line is wrong.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "report/log_files.h"
#include "report/page.h"

namespace {

constexpr int exit_written = 0;
constexpr int exit_written_in_part = 1;
constexpr int exit_not_written = 2;

constexpr char usage[] =
    "usage: longreach-report [--old PREVIOUS_LOG] [--out PAGE] <log>\n"
    "  Writes longreach's lines of the log (brinefold_mods.log) as one HTML page: where the game spends its time\n"
    "  (sampler = 1), what the vehicle octree costs (profile = 1) and each session of the mod.\n"
    "  --old PREVIOUS_LOG  read the previous run's log (brinefold_mods.old.log) first: a client and a local server\n"
    "                      share the log, and the one started second moves the other's first lines there\n"
    "  --out PAGE          where the page goes (default: the log's path with .html in place of .log)\n";

void write_text(DWORD which, const std::string& text) { bf::base::write_standard(which, text); }

int usage_error(const std::string& what) {
    write_text(STD_ERROR_HANDLE, "longreach-report: " + what + "\n" + usage);
    return exit_not_written;
}

// Swaps the extension for .html, or appends it when there is none. A dot counts only behind the
// last separator: C:\logs.d\run becomes C:\logs.d\run.html, not C:\logs.html, and run.log becomes
// run.html.
std::wstring page_path_for(const std::wstring& log) {
    const std::size_t slash = log.find_last_of(L"\\/");
    const std::size_t dot = log.rfind(L'.');
    const bool has_extension = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
    return (has_extension ? log.substr(0, dot) : log) + L".html";
}

// Replaces a page that already exists. On failure error holds the system's code and false is
// returned; once the file has been opened, a failed write also removes it, so that no cut page
// stays behind.
bool write_page(const std::wstring& path, const std::string& page, DWORD& error) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, page.data(), static_cast<DWORD>(page.size()), &written, nullptr) && written == page.size();
    // GetLastError has to be read before CloseHandle and DeleteFileW, which can set it anew.
    error = ok ? 0 : GetLastError();
    // The handle was opened without sharing, so the file must be closed before DeleteFileW can
    // remove it.
    CloseHandle(file);
    if (!ok) DeleteFileW(path.c_str());
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> logs;
    std::wstring old_log, page_path;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view arg = argv[i];
        // After -- each argument is a log's path, which lets a name that begins with a dash be
        // given.
        if (options_end) {
            logs.emplace_back(arg);
        } else if (arg == L"--") {
            options_end = true;
        } else if (arg == L"--old" || arg == L"--out") {
            // The argument after the option is taken as its path whatever it looks like, and a
            // repeated option replaces the earlier path.
            if (i + 1 >= argc) return usage_error(bf::base::to_utf8(arg) + " needs a path");
            (arg == L"--old" ? old_log : page_path) = argv[++i];
        } else if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
            write_text(STD_OUTPUT_HANDLE, usage);
            return exit_written;
        } else if (arg.size() > 1 && arg[0] == L'-') {
            // A lone dash does not come here, since its length is 1: it is taken as a path.
            return usage_error("unknown option " + bf::base::to_utf8(arg));
        } else {
            logs.emplace_back(arg);
        }
    }
    if (logs.empty()) return usage_error("no log given");
    if (logs.size() > 1) return usage_error("one log at a time (the previous one with --old)");

    const std::wstring log = bf::base::full_path(logs[0]);
    std::vector<std::wstring> paths;
    if (!old_log.empty()) paths.push_back(bf::base::full_path(old_log));
    // The main log goes last: report.files.back() below is read as its result, and the previous
    // log's lines come before it in time.
    paths.push_back(log);
    const bf::report::log_report report = bf::report::read_log_files(paths);
    const bf::report::log_file_read& main_log = report.files.back();
    // Only the main log is needed for a page. A previous log that cannot be read still gives a
    // page with a note about it, and exit code 1 from the loop at the end.
    if (!main_log.read) {
        write_text(STD_ERROR_HANDLE,
                   "longreach-report: cannot read " + bf::base::to_utf8(log) + ": " + main_log.error + "\n");
        return exit_not_written;
    }
    const std::wstring page = bf::base::full_path(page_path.empty() ? page_path_for(log) : page_path);
    DWORD error = 0;
    if (!write_page(page, bf::report::report_page(report), error)) {
        write_text(STD_ERROR_HANDLE, "longreach-report: cannot write the page " + bf::base::to_utf8(page) + " (error " +
                                         std::to_string(error) + ")\n");
        return exit_not_written;
    }
    std::string text = "longreach-report: " + bf::base::to_utf8(page) + "\n";
    for (const std::string& line : bf::report::report_summary(report)) text += "  " + line + "\n";
    write_text(STD_OUTPUT_HANDLE, text);
    bool whole = !report.notes.damaged();
    for (const bf::report::log_file_read& f : report.files) whole = whole && f.read;
    return whole ? exit_written : exit_written_in_part;
}
