// One run of the stand-in game with several mods of the family in it: longreach, copies of it,
// and neighbour.dll (a test mod that hooks game places as another mod would). Each run has its own
// folders and settings; the script is the test's own between the prelude and the end.
#pragma once
#include <string>
#include <vector>

#include "scenario.h"

namespace neighbours_test {

struct neighbour_run {
    bool ran = false;                // the process ended by itself with exit code 0
    std::vector<std::string> lines;  // the driver's result lines
    std::string log;                 // the shared log
    std::string transcript;          // everything, for failure messages

    // The result lines that begin with head, in order.
    std::vector<std::string> starting(const std::string& head) const;
    // How many log lines hold text.
    std::size_t log_count(const std::string& text) const;
};

// A run's folder: settings for longreach (cursor 511, large vehicles on) and copies of the mods.
struct neighbour_folder : bf::test::scenario_folder {
    explicit neighbour_folder(const std::wstring& tag);
    // The load line of longreach.dll, or of a copy under another file name.
    std::string longreach(const std::wstring& file = L"longreach.dll") const;
    std::string neighbour(const std::wstring& file = L"neighbour.dll") const;
};

neighbour_run run(const neighbour_folder& folder, const std::string& script, const std::wstring& exe = L"brinefold64.exe",
                  std::uint32_t time_limit_ms = 120000);

// "peek RVA 16" for every game place that longreach checks, hooks or rewrites: their bytes before
// the mods and after their shutdowns must be the same.
std::string peek_longreach_places();

// The wait for the end of longreach's start (its last line, or the line of an early end).
inline constexpr char longreach_started[] =
    "wait-log longreach status: cursor limit|longreach status: off|longreach status: failed|NOT STARTED\n";

}  // namespace neighbours_test
