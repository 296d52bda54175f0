#include "workload.h"

#include <vector>

#include <windows.h>

namespace standin {

namespace {

// About a tenth of a millisecond for the light step, and nineteen times that for the heavy one:
// a sampler whose period in a thread's running time comes close to a multiple of one step (under
// Wine a sample stops the thread for a while) may keep landing on the same part of it, so the heavy
// step is made long enough that such a lock-step cannot make the light one look the hotter.
constexpr std::uint64_t light_rounds = 30000;
constexpr std::uint64_t heavy_rounds = 19 * light_rounds;

struct worker {
    HANDLE go = nullptr;        // set when the work begins
    std::int64_t deadline = 0;  // performance-counter value
    std::uint64_t heavy_ticks = 0;
    std::uint64_t light_ticks = 0;
    std::uint64_t steps = 0;
    std::uint32_t value = 0;  // what the steps made, kept so the work is observable
};

std::int64_t counter_now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

DWORD WINAPI worker_main(void* argument) {
    worker& w = *static_cast<worker*>(argument);
    WaitForSingleObject(w.go, INFINITE);
    std::int64_t now = counter_now();
    do {
        const std::int64_t start = now;
        w.value = game_busy_heavy(heavy_rounds, w.value);
        const std::int64_t middle = counter_now();
        w.value = game_busy_light(light_rounds, w.value);
        now = counter_now();
        w.heavy_ticks += static_cast<std::uint64_t>(middle - start);
        w.light_ticks += static_cast<std::uint64_t>(now - middle);
        ++w.steps;
    } while (now < w.deadline);
    return 0;
}

}  // namespace

workload_result run_workload(std::uint32_t threads, std::uint32_t ms, void (*ready)()) {
    workload_result result;
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (go == nullptr) return result;
    std::vector<worker> workers(threads);
    std::vector<HANDLE> handles;
    for (worker& w : workers) {
        w.go = go;
        w.value = static_cast<std::uint32_t>(handles.size() + 1);
        HANDLE h = CreateThread(nullptr, 0, worker_main, &w, 0, nullptr);
        if (h == nullptr) break;
        handles.push_back(h);
    }
    result.ran = handles.size() == threads;
    if (result.ran && ready != nullptr) ready();
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const std::int64_t deadline = counter_now() + frequency.QuadPart * ms / 1000;
    for (worker& w : workers) w.deadline = deadline;
    SetEvent(go);  // the deadlines are written before any thread reads one
    for (std::size_t i = 0; i < handles.size(); ++i) {
        WaitForSingleObject(handles[i], INFINITE);
        CloseHandle(handles[i]);
        result.heavy_ticks += workers[i].heavy_ticks;
        result.light_ticks += workers[i].light_ticks;
        result.steps += workers[i].steps;
    }
    CloseHandle(go);
    return result;
}

}  // namespace standin
