// What the code sampler costs the game: the stand-in's busy work (its game steps and its threads)
// with the sampler off, with the sampler on, and with the floor, a bare loop that suspends, reads
// and resumes the same threads at the same rate, with 4 and 16 game threads, and the sweeps per
// second the sampler and the loop reach meanwhile. The work without either, measured in this run,
// is the baseline; the sampler's goals are taken against the bare loop of the same run.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "goal.h"
#include "log/log.h"
#include "mod/sampler/sampler.h"
#include "patch/hook_control.h"
#include "patch/thread_walk.h"
#include "runtime/mod_worker.h"
#include "workload.h"

namespace {

// Shorter than the sampler's 5 s report period, so a run measures sweeps only.
constexpr std::uint32_t work_ms = 3000;
constexpr int repeats = 5;

double now_seconds() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

std::uint64_t all_samples() {
    return std::atomic_ref<std::uint64_t>(bf::mod::sampler_samples().all_samples).load(std::memory_order_relaxed);
}

// Threads of this process: before the sampler's own exists, what one sweep samples.
std::uint32_t process_threads() {
    std::uint32_t n = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    CloseHandle(snapshot);
    return n;
}

// What one side of a run does while the game works: nothing, the sampler, or the bare loop.
enum side { off, sampler, bare, sides };

struct sampled_run {
    double steps_per_second = 0;
    double seconds = 0;                 // the sampling thread's time, from its start to its end
    std::uint64_t samples = 0;          // thread contexts read
    std::uint32_t threads_sampled = 0;  // every thread of the process but the sampling one
    double sweep_us = 0, lock_us = 0, list_us = 0;  // the bare loop's breakdown (bare_loop)
    double sweeps_per_second() const { return threads_sampled != 0 ? samples / (double)threads_sampled / seconds : 0; }
};

bf::mod::sampler_state the_sampler;  // outlives every run's thread
double sampler_started = 0;
std::uint64_t samples_at_start = 0;
std::uint32_t threads_sampled = 0;

// Once the game threads exist: the sampler starts, and the work begins after its first sweep,
// whose thread list holds them.
void start_sampling() {
    threads_sampled = process_threads();
    samples_at_start = all_samples();
    sampler_started = now_seconds();
    bf::mod::start_sampler(the_sampler);
    while (all_samples() == samples_at_start) Sleep(0);
}

// The floor: a loop on a thread of its own that suspends each other thread, reads its control
// registers and resumes it, about once a millisecond as the sampler asks, with the same wait and
// the same timer resolution; it takes its list of threads once and does nothing else.
struct bare_loop {
    bf::runtime::mod_worker worker;
    std::atomic<std::uint64_t> contexts{0};
    std::atomic<std::uint32_t> listed{0};
    double started = 0;
    // Where the sampler's time goes beyond the loop's, measured on the loop's thread: a sweep of
    // the loop, the code lock taken and given (the sampler does it once a sweep) and the list of
    // threads taken and given back (the sampler does it once a second), in microseconds.
    double sweep_us = 0, lock_us = 0, list_us = 0;
};
bare_loop the_loop;

DWORD bare_main(void* argument) {
    const bf::runtime::mod_worker& worker = *static_cast<const bf::runtime::mod_worker*>(argument);
    using period_call = UINT(WINAPI*)(UINT);
    HMODULE winmm = LoadLibraryW(L"winmm.dll");
    const auto call = [&](const char* name) {
        return winmm ? reinterpret_cast<period_call>(reinterpret_cast<void*>(GetProcAddress(winmm, name))) : nullptr;
    };
    const period_call begin = call("timeBeginPeriod");
    const period_call end = call("timeEndPeriod");
    if (begin != nullptr) begin(1);
    constexpr int lock_takings = 50;
    double at = now_seconds();
    for (int i = 0; i < lock_takings; ++i) {
        bf::patch::begin_suspending_threads();
        bf::patch::end_suspending_threads();
    }
    the_loop.lock_us = (now_seconds() - at) * 1e6 / lock_takings;
    at = now_seconds();
    std::vector<DWORD> ids;
    bf::patch::list_other_threads([](DWORD id, void* found) { static_cast<std::vector<DWORD>*>(found)->push_back(id); },
                                &ids);
    std::vector<HANDLE> threads;
    for (const DWORD id : ids) {
        HANDLE thread = nullptr;
        if (bf::patch::open_listed_thread(id, THREAD_QUERY_INFORMATION | THREAD_GET_CONTEXT | THREAD_SUSPEND_RESUME,
                                        thread) == bf::patch::listed_thread::opened)
            threads.push_back(thread);
    }
    // The sampler gives its list back before it takes the next: the closing counts too.
    the_loop.list_us = (now_seconds() - at) * 1e6;
    {
        std::vector<HANDLE> again;
        for (HANDLE thread : threads) {
            HANDLE copy = nullptr;
            if (DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS))
                again.push_back(copy);
        }
        at = now_seconds();
        for (HANDLE copy : again) CloseHandle(copy);
        the_loop.list_us += (now_seconds() - at) * 1e6;
    }
    the_loop.listed.store(static_cast<std::uint32_t>(threads.size()));
    std::uint64_t read = 0, sweeps = 0;
    double sweeping = 0;
    do {
        const double sweep_start = now_seconds();
        for (HANDLE thread : threads) {
            if (SuspendThread(thread) == static_cast<DWORD>(-1)) continue;
            CONTEXT context;
            std::memset(&context, 0, sizeof context);
            context.ContextFlags = CONTEXT_AMD64 | CONTEXT_CONTROL;
            const BOOL ok = GetThreadContext(thread, &context);
            ResumeThread(thread);
            read += ok != 0;
        }
        sweeping += now_seconds() - sweep_start;
        ++sweeps;
        the_loop.contexts.store(read, std::memory_order_relaxed);
    } while (worker.wait(1));
    the_loop.sweep_us = sweeping * 1e6 / static_cast<double>(sweeps);
    for (HANDLE thread : threads) CloseHandle(thread);
    if (end != nullptr) end(1);
    if (winmm != nullptr) FreeLibrary(winmm);
    return 0;
}

void start_bare_loop() {
    the_loop.contexts.store(0);
    the_loop.listed.store(0);
    the_loop.started = now_seconds();
    static_cast<void>(the_loop.worker.start(bare_main));
    while (the_loop.contexts.load() == 0) Sleep(0);
}

sampled_run run(std::uint32_t threads, side s) {
    sampled_run out;
    void (*const ready)() = s == sampler ? start_sampling : s == bare ? start_bare_loop : nullptr;
    const standin::workload_result work = standin::run_workload(threads, work_ms, ready);
    if (s == sampler) {
        bf::mod::stop_sampler(the_sampler);
        out.seconds = now_seconds() - sampler_started;
        out.samples = bf::mod::sampler_samples().all_samples - samples_at_start;
        out.threads_sampled = threads_sampled;
    } else if (s == bare) {
        the_loop.worker.stop(3000);
        out.sweep_us = the_loop.sweep_us;
        out.lock_us = the_loop.lock_us;
        out.list_us = the_loop.list_us;
        out.seconds = now_seconds() - the_loop.started;
        out.samples = the_loop.contexts.load();
        out.threads_sampled = the_loop.listed.load();
    }
    if (work.ran) out.steps_per_second = static_cast<double>(work.steps) / (work_ms / 1000.0);
    return out;
}

}  // namespace

int main(int, char** argv) {
    // The sampler's "on" lines go to a log beside the benchmark's data, not into the user's.
    if (argv[1] != nullptr && argv[2] != nullptr) {
        std::string folder = argv[2];
        folder = folder.substr(0, folder.find_last_of("\\/") + 1);
        SetEnvironmentVariableA("TMP", folder.c_str());
        SetEnvironmentVariableA("TEMP", folder.c_str());
    }
    for (std::uint32_t threads : {4u, 16u}) {
        // The three sides in turns, each coming first in its turn, the best of each, so that a busy
        // machine weighs on all of them alike.
        sampled_run best[sides];
        for (int r = 0; r < repeats; ++r) {
            for (int k = 0; k < sides; ++k) {
                const side s = static_cast<side>((r + k) % sides);
                const sampled_run one = run(threads, s);
                if (one.steps_per_second > best[s].steps_per_second) best[s] = one;
            }
        }
        if (best[off].steps_per_second == 0 || best[sampler].steps_per_second == 0 ||
            best[bare].steps_per_second == 0) {
            std::printf("sampler: %u game threads could not be started\n", threads);
            return 1;
        }
        const double base = best[off].steps_per_second;
        const auto slowdown = [&](side s) { return 1.0 - best[s].steps_per_second / base; };
        std::printf("sampler: %2u game threads, work without the sampler %9.0f steps/s (baseline)\n", threads, base);
        std::printf("sampler: %2u game threads, work with the sampler    %9.0f steps/s, ratio %.3f (slowdown %.1f "
                    "%%)\n",
                    threads, best[sampler].steps_per_second, best[sampler].steps_per_second / base,
                    slowdown(sampler) * 100.0);
        std::printf("sampler: %2u game threads, work with the bare loop  %9.0f steps/s, ratio %.3f (slowdown %.1f "
                    "%%)\n",
                    threads, best[bare].steps_per_second, best[bare].steps_per_second / base, slowdown(bare) * 100.0);
        for (side s : {sampler, bare})
            std::printf("sampler: %2u game threads, %-13s %u threads per sweep, %.0f samples/s, %.0f sweeps/s (%.2f of "
                        "the 1000 asked for)\n",
                        threads, s == sampler ? "the sampler," : "the bare loop,", best[s].threads_sampled,
                        best[s].samples / best[s].seconds, best[s].sweeps_per_second(),
                        best[s].sweeps_per_second() / 1000.0);
        std::printf("sampler: %2u game threads, the bare loop's sweep %.0f us; beyond it the sampler takes and gives "
                    "the code lock once a sweep, %.0f us, and takes its list of threads anew once a second, %.0f us\n",
                    threads, best[bare].sweep_us, best[bare].lock_us, best[bare].list_us);
        char name[64];
        std::snprintf(name, sizeof name, "sampler: %u threads, slowdown against the bare loop's", threads);
        // A floor below half a percent is within the noise of the work: it counts as half a percent.
        bench::goal_line(name, slowdown(sampler) / std::max(slowdown(bare), 0.005), bench::goal_bound::at_most, 1.1,
                         "x", "the bare loop, same run");
        std::snprintf(name, sizeof name, "sampler: %u threads, sweeps/s against the bare loop's", threads);
        bench::goal_line(name, best[sampler].sweeps_per_second() / best[bare].sweeps_per_second(),
                         bench::goal_bound::at_least, 0.9, "x", "the bare loop, same run");
    }
    return 0;
}
