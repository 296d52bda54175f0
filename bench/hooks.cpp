// What a hook costs: a call through one detour, three stacked detours and an entry callback,
// against the same function unhooked; and an install plus removal of a detour, against the two
// plain protected writes of the same bytes. Ratios against baselines measured in this run.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include "memory/memory.h"
#include "patch/hooks.h"

namespace {

__attribute__((noinline)) std::uint64_t work(std::uint64_t x) {
    std::uint64_t h = x;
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

// One walk over a tool-help thread snapshot, which every patch or restore write takes.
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

// Best of several runs of n calls through a pointer the compiler cannot see through.
double time_calls(std::uint64_t n) {
    unary volatile f = work;
    double best = 1e30;
    std::uint64_t sink = 0;
    for (int run = 0; run < 7; ++run) {
        const double start = now_seconds();
        for (std::uint64_t i = 0; i < n; ++i) sink += f(i);
        const double t = now_seconds() - start;
        if (t < best) best = t;
    }
    if (sink == 42) std::printf(" ");
    return best;
}

bool check(bf::mod::hook_result result, const char* what) {
    if (result.ok()) return true;
    std::printf("%s failed: %u %s\n", what, result.status(), result.text());
    return false;
}

}  // namespace

int main() {
    constexpr std::uint64_t calls = 20000000;
    void* target = reinterpret_cast<void*>(work);

    const double snapshot = time_snapshot();
    const double plain = time_calls(calls);
    const double ns = 1e9 / static_cast<double>(calls);
    std::printf("hooks: unhooked call               %7.2f ns (baseline)\n", plain * ns);

    if (!check(bf::mod::install_detour(target, (void*)detour0, &slots[0]), "detour")) return 1;
    const double one = time_calls(calls);
    if (!check(bf::mod::install_detour(target, (void*)detour1, &slots[1]), "detour")) return 1;
    if (!check(bf::mod::install_detour(target, (void*)detour2, &slots[2]), "detour")) return 1;
    const double three = time_calls(calls);
    if (!check(bf::mod::remove_hook(target), "removal")) return 1;

    if (!check(bf::mod::install_entry_callback(target, empty_callback, 0), "callback")) return 1;
    const double callback = time_calls(calls);
    if (!check(bf::mod::remove_hook(target), "removal")) return 1;

    auto line = [&](const char* name, double t) {
        std::printf("hooks: %-28s %7.2f ns, +%6.2f ns per call, ratio %.2f\n", name, t * ns, (t - plain) * ns,
                    t / plain);
    };
    line("one detour", one);
    line("three stacked detours", three);
    line("entry callback", callback);

    // Install and removal against the two protected writes that any patch of these bytes costs.
    constexpr int rounds = 500;
    std::uint8_t original[16];
    std::memcpy(original, target, sizeof original);
    double best_plain = 1e30, best_hook = 1e30;
    for (int repeat = 0; repeat < 3; ++repeat) {
        double start = now_seconds();
        for (int i = 0; i < rounds; ++i) {
            bf::mod::write_code(target, original, 5);
            bf::mod::write_code(target, original, 5);
        }
        const double t_plain = (now_seconds() - start) / rounds;
        start = now_seconds();
        for (int i = 0; i < rounds; ++i) {
            if (!check(bf::mod::install_detour(target, (void*)detour0, &slots[0]), "detour")) return 1;
            if (!check(bf::mod::remove_detour(target, (void*)detour0), "removal")) return 1;
        }
        const double t_hook = (now_seconds() - start) / rounds;
        if (t_plain < best_plain) best_plain = t_plain;
        if (t_hook < best_hook) best_hook = t_hook;
    }
    std::printf("hooks: two protected writes        %7.2f us (baseline)\n", best_plain * 1e6);
    std::printf("hooks: one thread snapshot walk    %7.2f us (second baseline)\n", snapshot * 1e6);
    std::printf("hooks: install + remove a detour   %7.2f us, ratio %.2f to the writes, %.2f to two snapshots\n",
                best_hook * 1e6, best_hook / best_plain, best_hook / (2 * snapshot));
    return 0;
}
