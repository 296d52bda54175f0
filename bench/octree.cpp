// The large vehicle octree's cost. In the stand-in client: a find, a placement (its insert) and a
// whole-tree bounds on a body built after the mod loaded (a large tree, through the wrappers),
// against the same operations on a body of the same parts in the game without the mod, in one
// session. In this process: registry lookups per second from 1, 2, 4 and 8 threads against one
// thread, and the same lookups behind a shared lock taken for each, as a lookup that writes the
// lock's word would be. Usage: bench_octree.exe [CLIENT_EXE] (longreach.dll lies beside it).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "octree/registry.h"
#include "test_support.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::wstring folder_of(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/")); }

// --- Operations in the stand-in client ---

struct cell {
    int x, y, z;
};

std::string cell_text(const cell& c) {
    return std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z);
}

// The "time" lines of the session by their command, in ns per run, in the order they came.
std::map<std::string, std::vector<double>> times_of(const std::vector<std::string>& lines) {
    std::map<std::string, std::vector<double>> times;
    for (const std::string& line : lines) {
        if (line.rfind("time ", 0) != 0) continue;
        const std::size_t colon = line.find(": ");
        const std::size_t after_count = line.find(' ', 5);
        if (colon == std::string::npos || after_count == std::string::npos || after_count > colon) continue;
        times[line.substr(after_count + 1, colon - after_count - 1)].push_back(std::strtod(line.c_str() + colon + 2, nullptr));
    }
    return times;
}

double best_of(const std::vector<double>& ns, std::size_t from, std::size_t to) {
    return *std::min_element(ns.begin() + static_cast<std::ptrdiff_t>(from), ns.begin() + static_cast<std::ptrdiff_t>(to));
}

bool operations(const std::wstring& client) {
    const std::wstring root = bf::test::fresh_temp_dir(L"bench_octree");
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> coordinate(-255, 255);
    std::vector<cell> parts;
    for (int i = 0; i < 2000; ++i) parts.push_back({coordinate(random), coordinate(random), coordinate(random)});
    const cell probe = parts[977];

    // Body 1 in the game alone, body 2 (built after the mod loaded) with the same parts; the repeats
    // alternate so that neither side gets a warmer machine.
    auto fill = [&](int body) {
        std::string text = "body new\n";
        for (const cell& c : parts) text += "place " + std::to_string(body) + " " + cell_text(c) + "\n";
        return text;
    };
    auto timed = [&](int body) {
        const std::string n = std::to_string(body);
        return "time 200000 find " + n + " " + cell_text(probe) + "\n" + "time 200000 place " + n + " " +
               cell_text(probe) + "\n" + "time 2000 bounds " + n + "\n";
    };
    std::string script = bf::test::env_line("TMP", root) + bf::test::env_line("TEMP", root) +
                         bf::test::env_line("LOCALAPPDATA", root) + fill(1);
    for (int repeat = 0; repeat < 3; ++repeat) script += timed(1);
    script += "load " + bf::test::narrow(folder_of(client) + L"\\longreach.dll") +
              "\nwait-start\nwait-log longreach status: cursor limit\n" + fill(2);
    for (int repeat = 0; repeat < 3; ++repeat) script += timed(2) + timed(1);
    script += "shutdown\nunload\n";

    const bf::test::run_result run = bf::test::run_standin(client, script, 600000);
    if (!run.started || run.timed_out || run.exit_code != 0) {
        std::fprintf(stderr, "the stand-in session failed:\n%s\n", run.output().c_str());
        return false;
    }
    std::map<std::string, std::vector<double>> times = times_of(run.lines);
    const struct {
        const char* name;
        const char* command;
        std::string cell;  // after the body number
    } rows[] = {{"find", "find ", " " + cell_text(probe)},
                {"place (insert)", "place ", " " + cell_text(probe)},
                {"bounds (whole tree)", "bounds ", ""}};
    std::printf("octree operations, 2000 parts within +-255, best of 3 (stand-in client)\n");
    bool complete = true;
    for (const auto& row : rows) {
        // Body 1's first three runs are the game alone; after the mod its tree is still the game's,
        // through the wrappers. Body 2 is a large tree.
        const std::vector<double>& game = times[row.command + std::to_string(1) + row.cell];
        const std::vector<double>& large = times[row.command + std::to_string(2) + row.cell];
        if (game.size() != 6 || large.size() != 3) {
            complete = false;
            continue;
        }
        const double alone = best_of(game, 0, 3), wrapped = best_of(game, 3, 6), enlarged = best_of(large, 0, 3);
        std::printf("  %-20s game alone %9.1f ns (baseline) | large tree, wrapped %9.1f ns, ratio %.2f | game tree, "
                    "wrapped %9.1f ns, ratio %.2f\n",
                    row.name, alone, enlarged, enlarged / alone, wrapped, wrapped / alone);
    }
    if (!complete) std::fprintf(stderr, "missing time lines:\n%s\n", run.output().c_str());
    return complete;
}

// --- Registry lookups in this process ---

constexpr std::uint64_t registered_keys = 20000;
std::uint64_t key(std::uint64_t n) { return 0x7100000000ull + n * 0x400 + bf::mod::body_octree_offset; }

SRWLOCK shared_lock = SRWLOCK_INIT;

// Lookups per second of all threads together, each looking up registered and unregistered keys.
double lookups_per_second(int threads, bool locked) {
    std::atomic<bool> go{false}, stop{false};
    std::atomic<std::uint64_t> total{0}, wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::uint64_t n = static_cast<std::uint64_t>(t) * 4099, count = 0, errors = 0;
            while (!go.load()) {
            }
            while (!stop.load(std::memory_order_relaxed)) {
                for (int i = 0; i < 1024; ++i, ++n) {
                    const std::uint64_t k = n % (2 * registered_keys);
                    if (locked) AcquireSRWLockShared(&shared_lock);
                    const bool found = bf::mod::is_large_tree(reinterpret_cast<const void*>(key(k)));
                    if (locked) ReleaseSRWLockShared(&shared_lock);
                    errors += found != (k < registered_keys);
                }
                count += 1024;
            }
            total += count;
            wrong += errors;
        });
    }
    const auto start = clock_type::now();
    go = true;
    Sleep(400);
    stop = true;
    for (std::thread& w : workers) w.join();
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    if (wrong.load() != 0) std::printf("  (%llu WRONG ANSWERS)\n", static_cast<unsigned long long>(wrong.load()));
    return static_cast<double>(total.load()) / seconds;
}

void registry() {
    for (std::uint64_t n = 0; n < registered_keys; ++n) bf::mod::register_tree(key(n));
    std::printf("registry lookups, %llu keys registered, half the lookups for keys not registered\n",
                static_cast<unsigned long long>(registered_keys));
    std::printf("  (this machine has %u logical processors)\n", std::thread::hardware_concurrency());
    for (bool locked : {false, true}) {
        double one = 0;
        for (int threads : {1, 2, 4, 8}) {
            double best = 0;
            for (int run = 0; run < 3; ++run) best = std::max(best, lookups_per_second(threads, locked));
            if (threads == 1) one = best;
            std::printf("  %-30s %d thread%s %7.1f M/s, ratio %.2f to 1 thread\n",
                        locked ? "behind a shared lock each" : "is_large_tree", threads, threads == 1 ? " " : "s",
                        best / 1e6, best / one);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::wstring client = bf::test::bin_path(L"brinefold64.exe");
    if (argc > 1) client = bf::test::widen(argv[1]);
    const bool ok = operations(client);
    registry();
    return ok ? 0 : 1;
}
