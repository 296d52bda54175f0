// What the code sampler costs the game: the stand-in's busy work (its game steps and its threads)
// with the sampler off and on, with 4 and 16 game threads, and the sweeps per second the sampler
// reaches meanwhile. The work without the sampler, measured in this run, is the baseline.
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "log/log.h"
#include "mod/sampler/sampler.h"
#include "workload.h"

namespace {

// Shorter than the sampler's 5 s report period, so a run measures sweeps only.
constexpr std::uint32_t work_ms = 3000;
constexpr int repeats = 3;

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

struct sampled_run {
    double steps_per_second = 0;
    double sampler_seconds = 0;
    std::uint64_t samples = 0;
    std::uint32_t threads_sampled = 0;  // every thread of the process but the sampler's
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

sampled_run run(std::uint32_t threads, bool sampler) {
    sampled_run out;
    const standin::workload_result work = standin::run_workload(threads, work_ms, sampler ? start_sampling : nullptr);
    if (sampler) {
        bf::mod::stop_sampler(the_sampler);
        out.sampler_seconds = now_seconds() - sampler_started;
        out.samples = bf::mod::sampler_samples().all_samples - samples_at_start;
        out.threads_sampled = threads_sampled;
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
        // Off and on in turns, the best of each, so a busy machine weighs on both alike.
        sampled_run off, on;
        for (int r = 0; r < repeats; ++r) {
            const sampled_run a = run(threads, false);
            const sampled_run b = run(threads, true);
            if (a.steps_per_second > off.steps_per_second) off = a;
            if (b.steps_per_second > on.steps_per_second) on = b;
        }
        if (off.steps_per_second == 0 || on.steps_per_second == 0) {
            std::printf("sampler: %u game threads could not be started\n", threads);
            return 1;
        }
        const double sweeps = static_cast<double>(on.samples) / on.threads_sampled / on.sampler_seconds;
        std::printf("sampler: %2u game threads, work without the sampler %9.0f steps/s (baseline)\n", threads,
                    off.steps_per_second);
        std::printf("sampler: %2u game threads, work with the sampler    %9.0f steps/s, ratio %.3f (slowdown %.1f %%)\n",
                    threads, on.steps_per_second, on.steps_per_second / off.steps_per_second,
                    (1.0 - on.steps_per_second / off.steps_per_second) * 100.0);
        std::printf("sampler: %2u game threads, %u threads per sweep, %.0f samples/s, %.0f sweeps/s (%.2f of the "
                    "1000 asked for)\n",
                    threads, on.threads_sampled, on.samples / on.sampler_seconds, sweeps, sweeps / 1000.0);
    }
    return 0;
}
