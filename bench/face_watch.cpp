// What the face pairing watch costs a vehicle build that has no stuck face: in one run of the
// stand-in client, the same builds alternate between the game alone and the game with the mod
// loaded (loaded anew each time, its log in a folder of its own), and the best of each counts.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scenario.h"

namespace {

constexpr int faces = 100000;
constexpr int rounds = 20;   // builds per measurement
constexpr int repeats = 7;   // measurements of each kind

const std::string measure = "build-time " + std::to_string(rounds) + " " + std::to_string(faces) + "\n";

}  // namespace

int main() {
    // One folder for the run's settings; each load logs into a folder of its own.
    const bf::test::scenario_folder folder(L"bench_face_watch");
    std::string script = bf::test::env_line("LOCALAPPDATA", folder.local);
    for (int i = 0; i < repeats; ++i) {
        const std::wstring temp = folder.root + L"\\tmp" + std::to_wstring(i);
        CreateDirectoryW(temp.c_str(), nullptr);
        script += measure + bf::test::env_line("TMP", temp) + bf::test::env_line("TEMP", temp) +
                  bf::test::longreach_load() + bf::test::longreach_start_wait + measure + "shutdown\nunload\n";
    }
    const bf::test::run_result run = bf::test::run_standin(bf::test::bin_path(L"brinefold64.exe"), script, 600000);
    // The build-time lines alternate: the game alone, then with the watch.
    double best[2] = {1e300, 1e300};
    int seen = 0;
    for (const std::string& line : run.lines) {
        unsigned long long us = 0;
        if (std::sscanf(line.c_str(), "build-time %*d %*d: %llu us", &us) != 1) continue;
        double& b = best[seen++ % 2];
        if (static_cast<double>(us) < b) b = static_cast<double>(us);
    }
    if (!run.started || run.timed_out || seen != 2 * repeats) {
        std::printf("face watch: the stand-in run failed\n%s\n", run.output().c_str());
        return 1;
    }
    const double per = 1000.0 / (static_cast<double>(faces) * rounds);  // us -> ns a face
    std::printf("face watch: %d builds of %d faces, none stuck, the game alone %8.0f us, %5.2f ns a face (baseline)\n",
                rounds, faces, best[0], best[0] * per);
    std::printf("face watch: the same with the watch on                  %8.0f us, %5.2f ns a face, ratio %.2f\n",
                best[1], best[1] * per, best[1] / best[0]);
    return 0;
}
