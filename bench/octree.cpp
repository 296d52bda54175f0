// The large vehicle octree's cost. In the stand-in client: a find, a placement (its insert) and a
// whole-tree bounds on a body built after the mod loaded (a large tree, through the wrappers),
// against the same operations on a body of the same parts in the game without the mod, in one
// session. The loop find on trees of depth 9 (a game tree) and 10 (a large tree) against the
// game's recursive find through the wrappers and against the game's find without the mod (for
// depth 10 a game whose part placement and find are poked to 512 cells per octant); a find while
// the loop is still compared with the game's; and what the timing profile adds to an octree call.
// In this process: registry lookups per second from 1, 2, 4 and 8 threads against one thread,
// and the same lookups behind a shared lock taken for each, as a lookup that writes the lock's
// word would be. Usage: bench_octree.exe [CLIENT_EXE] (longreach.dll lies beside it).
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
#include "scenario.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::wstring folder_of(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/")); }

// The load of the longreach.dll beside the client, and the wait for the end of its start.
std::string load_longreach(const std::wstring& client) {
    return bf::test::load_line(folder_of(client) + L"\\longreach.dll") + bf::test::longreach_start_wait;
}

// One run of a session script; false, with what it printed, when it did not end by itself.
bool run_session(const wchar_t* name, const std::wstring& client, const bf::test::scenario_folder& folder,
                 const std::string& script, bf::test::session_run& run) {
    run = bf::test::run_in(folder, client, script, 600000);
    if (!run.ran) std::fprintf(stderr, "the stand-in session %ls failed:\n%s\n", name, run.transcript.c_str());
    return run.ran;
}

// --- Operations in the stand-in client ---

struct cell {
    int x, y, z;
};

std::string cell_text(const cell& c) {
    return std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z);
}

// 2000 parts within +-255 cells, the same for every run of a seed.
std::vector<cell> random_parts(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> coordinate(-255, 255);
    std::vector<cell> parts;
    for (int i = 0; i < 2000; ++i) parts.push_back({coordinate(random), coordinate(random), coordinate(random)});
    return parts;
}

// A new body, then every part placed in it.
std::string filled_body(const std::vector<cell>& parts, int body) {
    std::string text = "body new\n";
    for (const cell& c : parts) text += "place " + std::to_string(body) + " " + cell_text(c) + "\n";
    return text;
}

// Keeps the least of each command's times.
void keep_best(std::map<std::string, double>& best, const std::string& command, const std::vector<double>& ns) {
    for (double t : ns) {
        auto it = best.find(command);
        if (it == best.end() || t < it->second) best[command] = t;
    }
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
    const bf::test::scenario_folder folder(L"bench_octree");
    const std::vector<cell> parts = random_parts(12345);
    const cell probe = parts[977];
    const struct {
        const char* name;
        std::string command;  // after "time COUNT ", before the body number
        std::string cell;     // after the body number
        int count;
    } rows[] = {{"find", "find ", " " + cell_text(probe), 500000},
                {"place (insert)", "place ", " " + cell_text(probe), 500000},
                {"bounds (whole tree)", "bounds ", "", 1000}};

    auto timed = [&](int body) {
        std::string text;
        for (int repeat = 0; repeat < 5; ++repeat)
            for (const auto& row : rows)
                text += "time " + std::to_string(row.count) + " " + row.command + std::to_string(body) + row.cell + "\n";
        return text;
    };
    const std::string alone = filled_body(parts, 1) + timed(1);
    const std::string modded = filled_body(parts, 1) + load_longreach(client) + filled_body(parts, 2) + timed(1) +
                               timed(2) + "shutdown\nunload\n";

    // Per side and operation, the best ns per run: [0] the game alone, [1] game tree with the mod,
    // [2] large tree.
    std::map<std::string, double> best[3];
    for (int round = 0; round < 4; ++round) {
        for (const std::string* script : {&alone, &modded}) {
            bf::test::session_run run;
            if (!run_session(script == &alone ? L"game alone" : L"with the mod", client, folder, *script, run))
                return false;
            for (const auto& [command, ns] : times_of(run.result.lines)) {
                // "NAME BODY ...": body 2 is the large tree.
                const std::size_t space = command.find(' ');
                const bool large = command.compare(space + 1, 2, "2 ") == 0 || command.substr(space + 1) == "2";
                keep_best(best[script == &alone ? 0 : (large ? 2 : 1)], command.substr(0, space), ns);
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

// --- The loop find and the profile in the stand-in client ---

std::vector<std::uint8_t> peeked_bytes(const std::string& line) {
    std::vector<std::uint8_t> out;
    std::size_t at = line.find(' ', 5);  // after "peek RVA"
    while (at != std::string::npos && at + 2 < line.size() + 1) {
        out.push_back(static_cast<std::uint8_t>(std::strtoul(line.substr(at + 1, 2).c_str(), nullptr, 16)));
        at = line.find(' ', at + 1);
    }
    return out;
}

std::string hex_rva(std::uint32_t rva) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", rva);
    return text;
}

// Poke lines that make the game's part placement and single find work on octants of 512 cells:
// their root octant's corner (and eax, -256) becomes -512 and the size they pass 512. Empty when
// the code is not as expected.
std::string widening_pokes(const std::wstring& client) {
    struct function {
        std::uint32_t rva, length;
        std::uint8_t size_store[8];  // mov dword [rsp + N], 256
    };
    const function functions[] = {
        {0x4ac8f0, 0x100, {0xc7, 0x44, 0x24, 0x28, 0x00, 0x01, 0x00, 0x00}},  // part placement
        {0x8d3a80, 0xa0, {0xc7, 0x44, 0x24, 0x20, 0x00, 0x01, 0x00, 0x00}},   // part find
    };
    std::string script;
    for (const function& f : functions) script += "peek " + hex_rva(f.rva) + " " + std::to_string(f.length) + "\n";
    const bf::test::run_result run = bf::test::run_standin(client, script, 60000);
    if (!run.started || run.timed_out || run.lines.size() != std::size(functions)) return {};
    const std::uint8_t corner_and[5] = {0x25, 0x00, 0xff, 0xff, 0xff};
    std::string pokes;
    for (std::size_t i = 0; i < std::size(functions); ++i) {
        const std::vector<std::uint8_t> code = peeked_bytes(run.lines[i]);
        int corners = 0, sizes = 0;
        for (std::size_t at = 0; at + 8 <= code.size(); ++at) {
            if (std::equal(corner_and, corner_and + 5, code.begin() + static_cast<std::ptrdiff_t>(at))) {
                pokes += "poke " + hex_rva(functions[i].rva + static_cast<std::uint32_t>(at) + 1) + " 00 fe\n";
                ++corners;
            }
            if (std::equal(functions[i].size_store, functions[i].size_store + 8, code.begin() + static_cast<std::ptrdiff_t>(at))) {
                pokes += "poke " + hex_rva(functions[i].rva + static_cast<std::uint32_t>(at) + 4) + " 00 02\n";
                ++sizes;
            }
        }
        if (corners != 3 || sizes != 1) return {};
    }
    return pokes;
}

// The sessions of the loop find's benchmark, in the order that loop_find_report reads them.
enum loop_session : std::size_t { game_alone, game_alone_512, wrapped, loop_alone, comparing, profiled, session_count };

struct session_script {
    const wchar_t* name;
    bf::test::scenario_folder folder;
    std::string script;
};

// Timings of one or more commands, taken in turn, so that each sees the same state of the machine.
struct timing {
    std::string command;  // "find 1 X Y Z", ...
    int count;
};

std::string timed(const std::vector<timing>& rows, int repeats) {
    std::string text;
    for (int repeat = 0; repeat < repeats; ++repeat)
        for (const timing& row : rows) text += "time " + std::to_string(row.count) + " " + row.command + "\n";
    return text;
}

// Body 1 in the game alone (with the game's part placement and find widened to 512 cells by pokes,
// for a tree as deep as a large one), or body 1 before the mod and body 2, a large tree, after it,
// with the given settings lines besides large_vehicles = 1.
std::vector<session_script> loop_find_sessions(const std::wstring& client, const std::vector<cell>& parts,
                                               const std::string& probe, const std::string& pokes) {
    const timing find_1 = {"find 1 " + probe, 200000}, find_2 = {"find 2 " + probe, 200000},
                 find_3 = {"find 3 " + probe, 200000}, place_2 = {"place 2 " + probe, 200000},
                 bounds_2 = {"bounds 2", 1000};
    std::vector<session_script> sessions;
    auto alone = [&](const wchar_t* name, const std::string& work) {
        sessions.push_back({name, bf::test::scenario_folder(L"bench_loop_find_alone"), work});
    };
    auto modded = [&](const wchar_t* name, const std::string& settings, const std::string& work) {
        bf::test::scenario_folder folder(L"bench_loop_find");
        folder.write_settings("[workbench]\r\nlarge_vehicles = 1\r\n" + settings);
        sessions.push_back({name, folder,
                            filled_body(parts, 1) + load_longreach(client) + filled_body(parts, 2) +
                                "walk 1\nwalk 2\n" + work + "shutdown\nunload\n"});
    };
    alone(L"game alone", filled_body(parts, 1) + "walk 1\n" + timed({find_1}, 5));
    // The game's walk keeps the game's geometry, so it cannot show this tree's depth.
    alone(L"game alone at 512", pokes + filled_body(parts, 1) + timed({find_1}, 5));
    modded(L"wrapped", "", "body new\n" + timed({find_1, find_2, find_3, place_2, bounds_2}, 5));
    // Body 3 is an empty large tree: its finds cost all but the descent.
    modded(L"loop alone", "loop_find = 1\r\n",
           "time 20000 find 1 " + probe + "\nwait-log longreach: 20000 octree finds\nbody new\n" +
               timed({find_1, find_2, find_3}, 5));
    // The comparison phase: 16,000 finds, fewer than the 20,000 compared.
    modded(L"comparing", "loop_find = 1\r\n", timed({{find_1.command, 2000}, {find_2.command, 2000}}, 4));
    modded(L"profile", "profile = 1\r\n", timed({find_2, place_2, bounds_2}, 5));
    return sessions;
}

// The trees are as deep as they should be (9 levels for the game's, 10 for 512 cells), every find
// finds the part, and the loop alone saw its 20000 compared finds end.
bool loop_find_run_holds(std::size_t session, const session_script& s, const bf::test::session_run& run) {
    for (const std::string& line : run.result.lines) {
        const bool walk = line.rfind("walk ", 0) == 0;
        const bool wrong_depth =
            walk && line.find(line.rfind("walk 2", 0) == 0 ? "depth 10," : "depth 9,") == std::string::npos;
        const bool missed = line.rfind("time ", 0) == 0 && line.find(" find 3 ") == std::string::npos &&
                            line.find(" find ") != std::string::npos && line.find(" found)") == std::string::npos;
        if (wrong_depth || missed) {
            std::fprintf(stderr, "session %ls: %s\n", s.name, line.c_str());
            return false;
        }
    }
    // The session's own wait for the start, and the one for the 20000 finds.
    if (session == loop_alone && std::count(run.result.lines.begin(), run.result.lines.end(), "wait-log ok") != 2) {
        std::fprintf(stderr, "session %ls: no 20000 message\n%s\n", s.name, run.transcript.c_str());
        return false;
    }
    return true;
}

void loop_find_report(const std::map<std::string, double> (&best)[session_count]) {
    auto at = [&](std::size_t s, const std::string& key) {
        auto it = best[s].find(key);
        return it == best[s].end() ? 0.0 : it->second;
    };
    std::printf("loop find, 2000 parts within +-255, one of them found, best of 25 timings in 5 sessions each "
                "(stand-in client)\n");
    const struct {
        const char* name;
        std::size_t alone;
        const char* key;
    } depths[] = {{"depth 9 (game tree) ", game_alone, "find 1"}, {"depth 10 (large tree)", game_alone_512, "find 2"}};
    for (const auto& d : depths) {
        const double game = at(d.alone, "find 1"), recursive = at(wrapped, d.key), loop = at(loop_alone, d.key);
        std::printf("  %s game alone %7.1f ns (baseline) | recursive through the wrappers %7.1f ns, ratio %.2f | "
                    "loop alone %7.1f ns, ratio %.2f | the loop %.2f times faster than the wrapped recursion\n",
                    d.name, game, recursive, recursive / game, loop, loop / game, recursive / loop);
    }
    // An empty large tree costs all but the descent: the driver, the game's caller, the detour, the
    // wrapper with its registry lookup, and the root's one call or test.
    const double empty_wrapped = at(wrapped, "find 3"), empty_loop = at(loop_alone, "find 3");
    std::printf("  an empty large tree (all but the descent): recursive through the wrappers %.1f ns, loop alone "
                "%.1f ns\n",
                empty_wrapped, empty_loop);
    for (const auto& d : depths)
        std::printf("  %s the descent alone (less the empty tree's time): recursive through the wrappers %.1f ns, "
                    "loop %.1f ns, the loop %.2f times faster\n",
                    d.name, at(wrapped, d.key) - empty_wrapped, at(loop_alone, d.key) - empty_loop,
                    (at(wrapped, d.key) - empty_wrapped) / (at(loop_alone, d.key) - empty_loop));
    for (const auto& d : depths) {
        const double recursive = at(wrapped, d.key), compared = at(comparing, d.key);
        std::printf("  during the comparison, %s a find %7.1f ns, ratio %.2f to the recursive find through the "
                    "wrappers (baseline)\n",
                    d.name, compared, compared / recursive);
    }
    std::printf("timing profile on a large tree, the same session with profile = 0 as the baseline\n");
    for (const char* key : {"find 2", "place 2", "bounds 2"}) {
        const double off = at(wrapped, key), on = at(profiled, key);
        std::printf("  %-8s profile off %9.1f ns (baseline) | profile on %9.1f ns, ratio %.2f (+%.1f ns a call)\n",
                    key, off, on, on / off, on - off);
    }
}

bool loop_find(const std::wstring& client) {
    const std::vector<cell> parts = random_parts(777);
    const std::string probe = cell_text(parts[1234]);
    const std::string pokes = widening_pokes(client);
    if (pokes.empty()) {
        std::fprintf(stderr, "the stand-in's part placement and find are not the expected code\n");
        return false;
    }
    const std::vector<session_script> sessions = loop_find_sessions(client, parts, probe, pokes);
    // Best ns per run by session and command ("find 1", "place 2", ...).
    std::map<std::string, double> best[session_count];
    for (int round = 0; round < 5; ++round) {
        for (std::size_t s = 0; s < session_count; ++s) {
            bf::test::session_run run;
            if (!run_session(sessions[s].name, client, sessions[s].folder, sessions[s].script, run) ||
                !loop_find_run_holds(s, sessions[s], run))
                return false;
            for (const auto& [command, ns] : times_of(run.result.lines))
                keep_best(best[s], command.substr(0, command.find(' ', command.find(' ') + 1)), ns);
        }
    }
    loop_find_report(best);
    return true;
}

// --- Registry lookups in this process ---

constexpr std::uint64_t registered_keys = 20000;
std::uint64_t key(std::uint64_t n) { return 0x7100000000ull + n * 0x400 + bf::octree::body_octree_offset; }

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
                    const bool found = bf::octree::is_large_tree(reinterpret_cast<const void*>(key(k)));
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
    for (std::uint64_t n = 0; n < registered_keys; ++n) bf::octree::register_tree(key(n));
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
    const bool loop_ok = loop_find(client);
    registry();
    return ok && loop_ok ? 0 : 1;
}
