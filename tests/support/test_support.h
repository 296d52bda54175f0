// Helpers shared by the tests: folders, files, text conversion and running the stand-in game.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace bf::test {

// The runtime's text conversion (base/text.h), under the names the tests use.
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);

// The folder that holds the running test executable (build/bin), without a trailing backslash.
std::wstring bin_dir();
// bin_dir() + L"\\" + name.
std::wstring bin_path(const std::wstring& name);

// A new, empty folder below the temporary folder; its name starts with tag.
std::wstring fresh_temp_dir(const std::wstring& tag);

// The whole file, or false when it cannot be read.
bool read_file(const std::wstring& path, std::string& contents);
// The whole file ("" when missing).
std::string read_file(const std::wstring& path);
bool write_file(const std::wstring& path, const std::string& contents);
bool file_exists(const std::wstring& path);
bool copy_file(const std::wstring& from, const std::wstring& to);
// The lines of a text (split at line feeds, a carriage return before one dropped; no empty last line).
std::vector<std::string> split_lines(const std::string& text);

// A copy of the stand-in executable exe_name (from bin_dir()) as dir\new_name; with modify, one byte
// is appended so that its SHA-256 no longer matches the mapping. Empty when the copy failed.
std::wstring copy_standin(const std::wstring& exe_name, const std::wstring& dir, const std::wstring& new_name,
                          bool modify);

// The messages of one mod in a log text: the lines "hh:mm:ss [name] message", without the
// time stamp and the name; other lines are left out.
std::vector<std::string> log_messages(const std::string& log_text, const std::string& mod_name);

// CreateProcessW with the current environment, made once more when the new process could not
// start at all. Under a loaded test run Wine now and then cannot map a new process's shared user
// data at its fixed address ("failed to map the shared user data: c0000018"); the process then
// ends before any of its code ran, and the call fails with ERROR_INTERNAL_ERROR.
bool create_process(const wchar_t* exe, std::wstring& command, bool inherit_handles, DWORD flags, const wchar_t* dir,
                    STARTUPINFOW* startup_info, PROCESS_INFORMATION* process);

// A stand-in run: what it printed on standard output, line by line, and how it ended.
struct run_result {
    std::vector<std::string> lines;
    std::uint32_t exit_code = 0;
    bool started = false;    // CreateProcessW succeeded
    bool timed_out = false;  // killed after the time limit
    std::vector<std::string> errors;  // standard error, line by line (run_program only)
    std::string output() const;  // the lines joined with line feeds, for failure messages
};

// Runs exe (a full path: brinefold64.exe, server64.exe, modhost.exe or a copy of one) with the
// scenario script given as text on its standard input, in the folder working_dir (the exe's own
// folder when empty), with the given command-line arguments.
run_result run_standin(const std::wstring& exe, const std::string& script,
                       std::uint32_t time_limit_ms = 60000, const std::wstring& working_dir = L"",
                       const std::wstring& arguments = L"");

// Runs a console program (a full path) with the given command-line arguments and nothing on its
// standard input; its standard error is kept apart in errors.
run_result run_program(const std::wstring& exe, const std::wstring& arguments, std::uint32_t time_limit_ms = 60000);

// A case's description as the name of a parameterized test: its letters and digits, each word
// begun with a capital ("0 lets the file decide (true)" -> "0LetsTheFileDecideTrue").
std::string case_name(const std::string& text);

// The line "env NAME=VALUE" with a path in Windows form, for scripts.
std::string env_line(const std::string& name, const std::wstring& value);

}  // namespace bf::test
