// What a hook costs: a call through one detour, three stacked detours and an entry callback,
// against the same work unhooked; an install plus removal of a detour, against the two plain
// protected writes of the same bytes, with what one hold of the threads and one walk over them
// take; and ten detours installed and removed while 8 threads are busy in the functions they wrap,
// one by one and as one batch (the path of the features' detour sets), against the floor of ten
// holds of the threads and twenty protected writes alone. Ratios against baselines measured in
// this run. With 4 threads calling one function with an entry callback, what they share in the
// hook shows.
//
// The calls run in many short runs that alternate with the unhooked baseline, and the best run of
// each side counts; this is done on four processors in turn, and the one whose baseline ran
// fastest is reported: a shared machine then shows the code's cost and not the other processes'.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "goal.h"
#include "memory/memory.h"
#include "patch/hook_engine.h"
#include "patch/hooks.h"
#include "patch/thread_walk.h"

namespace {

// Identical work with its own constant, so that no two are folded into one function.
template <int N>
__attribute__((noinline)) std::uint64_t work(std::uint64_t x) {
    std::uint64_t h = x + N;
    for (int i = 0; i < 4; ++i) h = h * 6364136223846793005ull + 1442695040888963407ull;
    return h;
}

using unary = std::uint64_t (*)(std::uint64_t);
void* slots[3];
std::uint64_t detour0(std::uint64_t x) { return reinterpret_cast<unary>(slots[0])(x); }
std::uint64_t detour1(std::uint64_t x) { return reinterpret_cast<unary>(slots[1])(x); }
std::uint64_t detour2(std::uint64_t x) { return reinterpret_cast<unary>(slots[2])(x); }
void empty_callback(std::uint64_t, std::uint64_t) {}

double now_seconds() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

std::atomic<std::uint64_t> sink{0};

double run_calls(unary g, std::uint64_t n) {
    unary volatile f = g;  // a pointer the compiler cannot see through
    std::uint64_t sum = 0;
    const double start = now_seconds();
    for (std::uint64_t i = 0; i < n; ++i) sum += f(i);
    const double t = now_seconds() - start;
    sink += sum;
    return t;
}

// Best nanoseconds per call of the unhooked and the hooked function, their runs alternating.
struct call_cost {
    double plain;
    double hooked;
};

call_cost time_calls_here(unary plain, unary hooked) {
    constexpr std::uint64_t calls = 100000;
    constexpr int runs = 300;
    double best_plain = 1e30, best_hooked = 1e30;
    for (int run = 0; run < runs; ++run) {
        const double p = run_calls(plain, calls);
        const double h = run_calls(hooked, calls);
        if (p < best_plain) best_plain = p;
        if (h < best_hooked) best_hooked = h;
    }
    return {best_plain * 1e9 / calls, best_hooked * 1e9 / calls};
}

call_cost time_calls(unary plain, unary hooked) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const DWORD processors = system.dwNumberOfProcessors;
    const DWORD_PTR all = SetThreadAffinityMask(GetCurrentThread(), 1);
    call_cost best{1e30, 1e30};
    for (DWORD quarter = 0; quarter < 4; ++quarter) {
        SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << (quarter * processors / 4));
        const call_cost here = time_calls_here(plain, hooked);
        if (here.plain < best.plain) best = here;
    }
    SetThreadAffinityMask(GetCurrentThread(), all);
    return best;
}

// Nanoseconds per call of the slowest of `threads` threads that call f at the same time.
double time_parallel_calls(unary f, int threads) {
    constexpr std::uint64_t calls = 2000000;
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<double> times(threads);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                ++ready;
                while (!go.load()) {
                }
                times[t] = run_calls(f, calls);
            });
        }
        while (ready.load() < threads) {
        }
        go = true;
        for (auto& w : workers) w.join();
        double slowest = 0;
        for (double t : times) slowest = t > slowest ? t : slowest;
        if (slowest < best) best = slowest;
    }
    return best * 1e9 / calls;
}

// One walk over the snapshot of the system's threads that the holds take (patch/thread_walk.h).
double time_thread_listing() {
    double best = 1e30;
    for (int run = 0; run < 20; ++run) {
        std::uint64_t listed = 0;
        const double start = now_seconds();
        const bool ok = bf::patch::list_other_threads([](DWORD, void* n) { ++*static_cast<std::uint64_t*>(n); }, &listed);
        const double t = now_seconds() - start;
        if (ok && t < best) best = t;
    }
    return best;
}

// One walk over a tool-help snapshot of every thread of the system.
double time_snapshot() {
    double best = 1e30;
    for (int run = 0; run < 20; ++run) {
        const double start = now_seconds();
        HANDLE h = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        THREADENTRY32 e{};
        e.dwSize = sizeof e;
        for (BOOL more = Thread32First(h, &e); more; more = Thread32Next(h, &e)) e.dwSize = sizeof e;
        CloseHandle(h);
        const double t = now_seconds() - start;
        if (t < best) best = t;
    }
    return best;
}

// Seconds of `holds` holds of the process's other threads (suspended, their instruction pointers
// read, resumed), each inside the engine's locks as an install's is.
double time_holds(int holds) {
    const double start = now_seconds();
    for (int i = 0; i < holds; ++i) {
        const bf::patch::hook_engine::engine_hold hold;
        static_cast<void>(bf::patch::hook_engine::hold_threads());
        bf::patch::hook_engine::release_threads();
    }
    return now_seconds() - start;
}

bool check(bf::patch::hook_result result, const char* what) {
    if (result.ok()) return true;
    std::printf("%s failed: %u %s\n", what, result.status(), result.text());
    return false;
}

// Best seconds of one install plus removal of a detour on target, and of the two protected writes
// of the bytes it patches.
struct install_cost {
    double hook;
    double writes;
};

bool time_install(void* target, int rounds, install_cost& cost) {
    std::uint8_t original[16];
    std::memcpy(original, target, sizeof original);
    cost = {1e30, 1e30};
    for (int repeat = 0; repeat < 5; ++repeat) {
        double start = now_seconds();
        for (int i = 0; i < rounds; ++i) {
            if (!bf::memory::write_code(target, original, 5) || !bf::memory::write_code(target, original, 5))
                return false;
        }
        const double writes = (now_seconds() - start) / rounds;
        start = now_seconds();
        for (int i = 0; i < rounds; ++i) {
            if (!check(bf::patch::install_detour(target, (void*)detour0, &slots[0]), "detour")) return false;
            if (!check(bf::patch::remove_detour(target, (void*)detour0), "removal")) return false;
        }
        const double hook = (now_seconds() - start) / rounds;
        if (writes < cost.writes) cost.writes = writes;
        if (hook < cost.hook) cost.hook = hook;
    }
    return true;
}

// Ten functions with a detour each that passes the call on.
constexpr int ten = 10;
void* ten_slots[ten];
template <int N>
std::uint64_t pass_on(std::uint64_t x) {
    return reinterpret_cast<unary>(ten_slots[N])(x);
}
template <int... N>
std::array<unary, ten> ten_work(std::integer_sequence<int, N...>) {
    return {&work<100 + N>...};
}
template <int... N>
std::array<void*, ten> ten_detours(std::integer_sequence<int, N...>) {
    return {reinterpret_cast<void*>(&pass_on<N>)...};
}

// Best seconds of the ten detours' install and removal while `busy` threads call the ten
// functions: one by one, as one batch each way, and the floor (ten holds of the threads and the
// twenty protected writes of the bytes an install and a removal write), in alternating runs.
struct ten_cost {
    double one_by_one;
    double batch;
    double floor;
};

bool check_batch(bf::patch::hook_batch_result result, const char* what) {
    if (result.ok()) return true;
    std::printf("%s failed at %zu: %u %s\n", what, result.failed, result.hook.status(), result.hook.text());
    return false;
}

bool time_ten_detours(int busy, ten_cost& best) {
    const auto functions = ten_work(std::make_integer_sequence<int, ten>{});
    const auto detours = ten_detours(std::make_integer_sequence<int, ten>{});
    std::array<bf::patch::detour_request, ten> requests;
    std::array<std::array<std::uint8_t, 5>, ten> original;
    for (int i = 0; i < ten; ++i) {
        requests[i] = {reinterpret_cast<void*>(functions[i]), detours[i], &ten_slots[i]};
        std::memcpy(original[i].data(), requests[i].target, 5);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < busy; ++t) {
        threads.emplace_back([&, t] {
            std::uint64_t s = 0;
            for (std::uint64_t i = t; !stop.load(std::memory_order_relaxed); ++i) s += functions[i % ten](i);
            sink += s;
        });
    }
    Sleep(50);
    best = {1e30, 1e30, 1e30};
    bool ok = true;
    for (int repeat = 0; repeat < 7 && ok; ++repeat) {
        double start = now_seconds();
        for (int i = 0; i < ten && ok; ++i)
            ok = check(bf::patch::install_detour(requests[i].target, requests[i].replacement, requests[i].trampoline_slot),
                       "detour");
        for (int i = ten; i-- > 0 && ok;) ok = check(bf::patch::remove_detour(requests[i].target, requests[i].replacement), "removal");
        const double one_by_one = now_seconds() - start;

        start = now_seconds();
        ok = ok && check_batch(bf::patch::install_detour_batch(requests), "detour batch") &&
             check_batch(bf::patch::remove_detour_batch(requests), "removal batch");
        const double batch = now_seconds() - start;

        double floor = time_holds(ten);
        start = now_seconds();
        for (int i = 0; i < ten && ok; ++i)
            ok = bf::memory::write_code(requests[i].target, original[i].data(), 5) &&
                 bf::memory::write_code(requests[i].target, original[i].data(), 5);
        floor += now_seconds() - start;

        if (one_by_one < best.one_by_one) best.one_by_one = one_by_one;
        if (batch < best.batch) best.batch = batch;
        if (floor < best.floor) best.floor = floor;
    }
    stop = true;
    for (auto& t : threads) t.join();
    return ok;
}

}  // namespace

int main() {
    const unary plain = work<0>;
    const unary hooked = work<1>;
    void* target = reinterpret_cast<void*>(hooked);

    if (!check(bf::patch::install_detour(target, (void*)detour0, &slots[0]), "detour")) return 1;
    const call_cost one = time_calls(plain, hooked);
    if (!check(bf::patch::install_detour(target, (void*)detour1, &slots[1]), "detour")) return 1;
    if (!check(bf::patch::install_detour(target, (void*)detour2, &slots[2]), "detour")) return 1;
    const call_cost three = time_calls(plain, hooked);
    if (!check(bf::patch::remove_hook(target), "removal")) return 1;
    if (!check(bf::patch::install_entry_callback(target, empty_callback, 0), "callback")) return 1;
    const call_cost callback = time_calls(plain, hooked);
    constexpr int callers = 4;
    const call_cost parallel{time_parallel_calls(plain, callers), time_parallel_calls(hooked, callers)};
    if (!check(bf::patch::remove_hook(target), "removal")) return 1;

    auto line = [&](const char* name, const call_cost& c, const char* goal) {
        std::printf("hooks: %-28s %7.2f ns against %5.2f ns unhooked, +%5.2f ns per call, ratio %.2f%s\n", name,
                    c.hooked, c.plain, c.hooked - c.plain, c.hooked / c.plain, goal);
    };
    line("one detour", one, "");
    line("three stacked detours", three, "");
    line("entry callback", callback, "");
    line("entry callback, 4 threads", parallel, "");

    const double snapshot = time_snapshot();
    const double listing = time_thread_listing();
    install_cost install{};
    if (!time_install(target, 200, install)) return 1;
    double hold = 1e30;
    for (int run = 0; run < 20; ++run) hold = std::min(hold, time_holds(1));
    std::printf("hooks: two protected writes        %9.2f us (baseline)\n", install.writes * 1e6);
    std::printf("hooks: one tool-help snapshot walk %9.2f us, ratio %.2f to the writes\n", snapshot * 1e6,
                snapshot / install.writes);
    std::printf("hooks: one listing of the threads  %9.2f us, ratio %.2f to the writes (the holds' own)\n",
                listing * 1e6, listing / install.writes);
    std::printf("hooks: one hold of the threads     %9.2f us, ratio %.2f to the writes\n", hold * 1e6,
                hold / install.writes);
    std::printf("hooks: install + remove a detour   %9.2f us, ratio %.2f to the writes\n", install.hook * 1e6,
                install.hook / install.writes);

    ten_cost ten_times[2]{};
    const int busy_counts[2] = {0, 8};
    for (int k = 0; k < 2; ++k) {
        if (!time_ten_detours(busy_counts[k], ten_times[k])) return 1;
        const ten_cost& t = ten_times[k];
        std::printf("hooks: ten detours in and out, %d busy threads %9.2f ms one by one, %9.2f ms as a batch; "
                    "floor (ten holds, twenty writes) %9.2f ms\n",
                    busy_counts[k], t.one_by_one * 1e3, t.batch * 1e3, t.floor * 1e3);
    }

    bench::goal_line("entry callback, added per call", callback.hooked - callback.plain, bench::goal_bound::at_most,
                     10, " ns", "against the unhooked call");
    bench::goal_line("entry callback, 4 threads, added per call", parallel.hooked - parallel.plain,
                     bench::goal_bound::at_most, 10, " ns", "against the unhooked call");
    bench::goal_line("install + remove of a detour", install.hook / install.writes, bench::goal_bound::at_most, 50,
                     " x", "the two protected writes");
    bench::goal_line("ten detours in and out, 8 busy threads (batch)", ten_times[1].batch / ten_times[1].floor,
                     bench::goal_bound::at_most, 1.5, " x", "ten holds and twenty writes alone");
    if (sink == 42) std::printf(" ");
    return 0;
}
