// What the face pairing watch costs a vehicle build that has no stuck face, against its floor: in
// one run of the stand-in client the same builds alternate between the game alone, the game with a
// bare pass-through detour on the two passes (neighbour.dll's bare:, a detour that does nothing but
// call the game's code) and the game with the mod loaded (each mod loaded anew each time, with its
// log in a folder of its own); the three take turns at coming first, and the best of each counts,
// in the median of a few such processes.
// A first build with neighbour.dll's counting detours on the same places gives the number of
// watched calls, so that the watch's cost beyond the bare detour is a figure per call.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "goal.h"
#include "scenario.h"

namespace {

constexpr int faces = 100000;
constexpr int rounds = 1;    // builds per measurement: short, so that many fit between two disturbances
constexpr int repeats = 11;  // turns of each side
constexpr int per_turn = 10; // measurements in a turn, after one load of its mod
constexpr int processes = 7; // stand-in runs, each with every turn
constexpr double goal_ns = 1.0;  // the watch's cost a watched call beyond the bare detour

enum side { alone, bare, watch, sides };
const char* const side_names[sides] = {"the game alone", "a bare detour", "the watch"};

const std::string measure = "build-time " + std::to_string(rounds) + " " + std::to_string(faces) + "\n";
std::string measures() {
    std::string lines;
    for (int i = 0; i < per_turn; ++i) lines += measure;
    return lines;
}
const std::string watched_places = "488260,48c440";

std::string hooks_line(const char* kind) {
    std::string list;
    for (std::size_t at = 0; at < watched_places.size();) {
        const std::size_t comma = watched_places.find(',', at);
        const std::size_t end = comma == std::string::npos ? watched_places.size() : comma;
        if (!list.empty()) list += ',';
        list += std::string(kind) + ":" + watched_places.substr(at, end - at);
        at = end + 1;
    }
    return "env NEIGHBOUR_HOOKS=" + list + "\n";
}

std::string neighbour_load() {
    return bf::test::load_line(bf::test::bin_path(L"neighbour.dll")) +
           "wait-start\nwait-log neighbour neighbour.dll: hooked\n";
}

// The lines of one side's measurement, its mod (if any) logging into temp.
std::string side_lines(side s, const std::wstring& temp) {
    const std::string folder = bf::test::env_line("TMP", temp) + bf::test::env_line("TEMP", temp);
    switch (s) {
        case alone: return measures();
        case bare: return folder + hooks_line("bare") + neighbour_load() + measures() + "shutdown\nunload\n";
        default:
            return folder + bf::test::longreach_load() + bf::test::longreach_start_wait +
                   "wait-log a face of a vehicle build that finds no partner is left out\n" + measures() +
                   "shutdown\nunload\n";
    }
}

// "neighbour neighbour.dll: detour RVA called N" of each watched place, summed; 0 when one is missing.
std::uint64_t counted_calls(const std::string& log) {
    std::uint64_t total = 0;
    int found = 0;
    for (const std::string& line : bf::test::split_lines(log)) {
        const std::size_t at = line.find("neighbour neighbour.dll: detour ");
        unsigned rva = 0;
        unsigned long long n = 0;
        if (at == std::string::npos || std::sscanf(line.c_str() + at, "neighbour neighbour.dll: detour %x called %llu",
                                                   &rva, &n) != 2)
            continue;
        total += n;
        ++found;
    }
    return found == 2 ? total : 0;
}

struct process_result {
    bool ok = false;
    double best[sides] = {1e300, 1e300, 1e300};  // us a measurement
    std::uint64_t calls = 0;                      // watched calls a measurement
    double beyond_bare() const { return (best[watch] - best[bare]) * 1000.0 / static_cast<double>(calls); }
};

// One stand-in process with every turn of the three sides.
process_result one_process(int number) {
    process_result out;
    // One folder for the run's settings; each load logs into a folder of its own.
    const bf::test::scenario_folder folder(L"bench_face_watch" + std::to_wstring(number));
    std::string script = bf::test::env_line("LOCALAPPDATA", folder.local);
    // The count of watched calls in one measurement's builds.
    const std::wstring count_temp = folder.root + L"\\count";
    CreateDirectoryW(count_temp.c_str(), nullptr);
    script += bf::test::env_line("TMP", count_temp) + bf::test::env_line("TEMP", count_temp) + hooks_line("detour") +
              neighbour_load() + measure + "shutdown\nunload\n";
    std::vector<side> order;
    for (int i = 0; i < repeats; ++i) {
        for (int k = 0; k < sides; ++k) {
            const side s = static_cast<side>((i + k) % sides);
            const std::wstring temp = folder.root + L"\\tmp" + std::to_wstring(i) + L"_" + std::to_wstring(s);
            CreateDirectoryW(temp.c_str(), nullptr);
            script += side_lines(s, temp);
            for (int m = 0; m < per_turn; ++m) order.push_back(s);
        }
    }
    const bf::test::run_result run = bf::test::run_standin(bf::test::bin_path(L"brinefold64.exe"), script, 900000);
    // The first build-time line is the count's; the others follow the order.
    std::size_t seen = 0;
    bool waits_ok = true;
    for (const std::string& line : run.lines) {
        if (line.rfind("wait-log", 0) == 0 && line != "wait-log ok") waits_ok = false;
        unsigned long long us = 0;
        if (std::sscanf(line.c_str(), "build-time %*d %*d: %llu us", &us) != 1) continue;
        if (seen++ == 0 || seen - 2 >= order.size()) continue;
        double& b = out.best[order[seen - 2]];
        if (static_cast<double>(us) < b) b = static_cast<double>(us);
    }
    out.calls = counted_calls(bf::test::read_file(count_temp + L"\\brinefold_mods.log"));
    out.ok = run.started && !run.timed_out && waits_ok && seen == order.size() + 1 && out.calls != 0;
    if (!out.ok) std::printf("face watch: the stand-in run failed\n%s\n", run.output().c_str());
    return out;
}

}  // namespace

int main() {
    // Each process gets its own layout of the mods' code and its own share of a busy machine, which
    // can weigh on one side through a whole run: the median of a few processes counts.
    std::vector<process_result> runs;
    for (int p = 0; p < processes; ++p) {
        runs.push_back(one_process(p));
        if (!runs.back().ok) return 1;
        const process_result& r = runs.back();
        std::printf("face watch: process %d: the game alone %6.0f us, a bare detour %6.0f us, the watch %6.0f us: "
                    "%+.2f ns a watched call beyond the bare detour\n",
                    p + 1, r.best[alone], r.best[bare], r.best[watch], r.beyond_bare());
    }
    std::sort(runs.begin(), runs.end(),
              [](const process_result& a, const process_result& b) { return a.beyond_bare() < b.beyond_bare(); });
    const process_result& median = runs[runs.size() / 2];
    const double per_face = 1000.0 / (static_cast<double>(faces) * rounds);  // us -> ns a face
    const double per_call = 1000.0 / static_cast<double>(median.calls);       // us -> ns a watched call
    std::printf("face watch: builds of %d faces (%d a measurement), none stuck, %llu watched calls a measurement, best "
                "of %d measurements of each (%d turns) in each of %d processes; the median process:\n",
                faces, rounds, static_cast<unsigned long long>(median.calls), repeats * per_turn, repeats, processes);
    std::printf("face watch: the game alone                  %8.0f us, %5.2f ns a face (baseline)\n",
                median.best[alone], median.best[alone] * per_face);
    for (side s : {bare, watch})
        std::printf("face watch: the game with %-18s %8.0f us, %5.2f ns a face, ratio %.2f, %+.2f ns a watched call\n",
                    side_names[s], median.best[s], median.best[s] * per_face, median.best[s] / median.best[alone],
                    (median.best[s] - median.best[alone]) * per_call);
    bench::goal_line("face watch: beyond a bare detour, a watched call", median.beyond_bare(),
                     bench::goal_bound::at_most, goal_ns, " ns", "the bare detour, same run");
    return 0;
}
