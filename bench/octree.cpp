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

// Two sessions of the stand-in client, run in turn several times: the game alone with a body of the
// parts, and the game with the mod, with a body of the same parts built before the mod loaded (a
// game tree, through the wrappers) and one built after (a large tree). Each operation is timed
// many times in each session; the best time of every side is kept, so that a busy machine
// slows the comparison down less than it would a single run.
bool operations(const std::wstring& client) {
    const std::wstring root = bf::test::fresh_temp_dir(L"bench_octree");
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> coordinate(-255, 255);
    std::vector<cell> parts;
    for (int i = 0; i < 2000; ++i) parts.push_back({coordinate(random), coordinate(random), coordinate(random)});
    const cell probe = parts[977];
    const struct {
        const char* name;
        std::string command;  // after "time COUNT ", before the body number
        std::string cell;     // after the body number
        int count;
    } rows[] = {{"find", "find ", " " + cell_text(probe), 500000},
                {"place (insert)", "place ", " " + cell_text(probe), 500000},
                {"bounds (whole tree)", "bounds ", "", 1000}};

    auto fill = [&](int body) {
        std::string text = "body new\n";
        for (const cell& c : parts) text += "place " + std::to_string(body) + " " + cell_text(c) + "\n";
        return text;
    };
    auto timed = [&](int body) {
        std::string text;
        for (int repeat = 0; repeat < 5; ++repeat)
            for (const auto& row : rows)
                text += "time " + std::to_string(row.count) + " " + row.command + std::to_string(body) + row.cell + "\n";
        return text;
    };
    const std::string folders = bf::test::env_line("TMP", root) + bf::test::env_line("TEMP", root) +
                                bf::test::env_line("LOCALAPPDATA", root);
    const std::string alone = folders + fill(1) + timed(1);
    const std::string modded = folders + fill(1) + "load " +
                               bf::test::narrow(folder_of(client) + L"\\longreach.dll") +
                               "\nwait-start\nwait-log longreach status: cursor limit\n" + fill(2) + timed(1) +
                               timed(2) + "shutdown\nunload\n";

    // Per side and operation, the best ns per run: [0] the game alone, [1] game tree with the mod,
    // [2] large tree.
    std::map<std::string, double> best[3];
    auto keep = [&](int side, const std::string& command, const std::vector<double>& ns) {
        for (double t : ns) {
            auto it = best[side].find(command);
            if (it == best[side].end() || t < it->second) best[side][command] = t;
        }
    };
    for (int round = 0; round < 4; ++round) {
        for (const std::string* script : {&alone, &modded}) {
            const bf::test::run_result run = bf::test::run_standin(client, *script, 600000);
            if (!run.started || run.timed_out || run.exit_code != 0) {
                std::fprintf(stderr, "the stand-in session failed:\n%s\n", run.output().c_str());
                return false;
            }
            for (const auto& [command, ns] : times_of(run.lines)) {
                // "NAME BODY ...": body 2 is the large tree.
                const std::size_t space = command.find(' ');
                const bool large = command.compare(space + 1, 2, "2 ") == 0 || command.substr(space + 1) == "2";
                keep(script == &alone ? 0 : (large ? 2 : 1), command.substr(0, space), ns);
            }
        }
    }
    std::printf("octree operations, 2000 parts within +-255, best of 20 timings in 4 sessions each (stand-in client)\n");
    bool complete = true;
    for (const auto& row : rows) {
        const std::string name = row.command.substr(0, row.command.size() - 1);
        if (!best[0].count(name) || !best[1].count(name) || !best[2].count(name)) {
            complete = false;
            continue;
        }
        const double game = best[0][name], wrapped = best[1][name], large = best[2][name];
        std::printf("  %-20s game alone %9.1f ns (baseline) | large tree, wrapped %9.1f ns, ratio %.2f | game tree, "
                    "wrapped %9.1f ns, ratio %.2f\n",
                    row.name, game, large, large / game, wrapped, wrapped / game);
    }
    if (!complete) std::fprintf(stderr, "missing time lines\n");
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
    Sleep(300);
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
            for (int run = 0; run < 5; ++run) best = std::max(best, lookups_per_second(threads, locked));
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
