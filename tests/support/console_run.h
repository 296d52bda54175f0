// A stand-in run in a console of its own: what the console showed at the run's end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace bf::test {

struct console_run {
    bool started = false;
    bool timed_out = false;
    std::uint32_t exit_code = 0;
    std::string title;
    std::vector<std::string> rows;  // the console's text up to the cursor, trailing blanks cut
};

// Runs exe with "--script script_file" and the console (a pseudo console, wide enough that no
// line wraps) as its standard output and error: the driver's results and the mods' console lines
// both land there.
console_run run_standin_in_console(const std::wstring& exe, const std::wstring& script_file,
                                   std::uint32_t time_limit_ms = 60000);

}  // namespace bf::test
