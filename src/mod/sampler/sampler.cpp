// The code sampler's thread, its bucket table and its report.
#include "mod/sampler/sampler.h"

#include <vector>

#include <windows.h>

#include "log/log.h"
#include "memory/image.h"
#include "patch/hook_control.h"
#include "patch/thread_walk.h"
#include "runtime/runtime.h"

namespace bf::mod {

namespace {

// Enough to suspend a thread, read its context and resume it.
constexpr DWORD sampled_thread_rights = THREAD_QUERY_INFORMATION | THREAD_GET_CONTEXT | THREAD_SUSPEND_RESUME;
// Only the control registers: the instruction pointer is all the sampler needs.
constexpr DWORD sampled_context = CONTEXT_AMD64 | CONTEXT_CONTROL;
constexpr UINT timer_resolution_ms = 1;
constexpr DWORD sweep_wait_ms = 1;

// The multimedia timer's resolution calls (both null when winmm cannot be had). winmm is loaded
// only when the sampler runs and then kept for the rest of the process: its unload gives back
// less than its load took (under Wine a dozen handles each time), and a game mostly holds it anyway.
struct timer_resolution {
    UINT(WINAPI* begin)(UINT) = nullptr;
    UINT(WINAPI* end)(UINT) = nullptr;
};

timer_resolution find_timer_resolution() {
    timer_resolution calls;
    HMODULE winmm = LoadLibraryW(L"winmm.dll");
    HMODULE pinned = nullptr;
    if (winmm == nullptr || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, L"winmm.dll", &pinned)) return calls;
    calls.begin = reinterpret_cast<UINT(WINAPI*)(UINT)>(reinterpret_cast<void*>(GetProcAddress(winmm, "timeBeginPeriod")));
    calls.end = reinterpret_cast<UINT(WINAPI*)(UINT)>(reinterpret_cast<void*>(GetProcAddress(winmm, "timeEndPeriod")));
    if (calls.begin == nullptr || calls.end == nullptr) calls = {};
    return calls;
}

// Every thread of the process but the calling one and those that have not started
// (patch/thread_walk.h), opened so it can be sampled.
std::vector<HANDLE> take_thread_list() {
    std::vector<HANDLE> list;
    std::vector<DWORD> ids;
    patch::list_other_threads([](DWORD id, void* found) { static_cast<std::vector<DWORD>*>(found)->push_back(id); },
                              &ids);
    for (const DWORD id : ids) {
        HANDLE thread = nullptr;
        if (patch::open_listed_thread(id, sampled_thread_rights, thread) == patch::listed_thread::opened)
            list.push_back(thread);
    }
    return list;
}

void close_thread_list(std::vector<HANDLE>& list) {
    for (HANDLE thread : list) CloseHandle(thread);
    list.clear();
}

// Each thread is suspended only for the read of its context: nothing that allocates, logs or
// locks runs while one is held. The suspending hold around the sweep (the process-wide code lock)
// keeps a hook write of any mod, which suspends every other thread, from suspending this one at
// the same moment; taken once a sweep, since each taking asks the system. The read asks for the
// control registers alone, into one record for the sweep: nothing else of it is read.
void sweep(const std::vector<HANDLE>& list, sampler_counts& counts) {
    CONTEXT context;
    patch::begin_suspending_threads();
    for (HANDLE thread : list) {
        if (SuspendThread(thread) == static_cast<DWORD>(-1)) continue;
        context.ContextFlags = sampled_context;
        const BOOL read = GetThreadContext(thread, &context);
        ResumeThread(thread);
        if (read) count_sample(counts, static_cast<std::uintptr_t>(context.Rip));
    }
    patch::end_suspending_threads();
}

DWORD sampler_main(void* argument) {
    const runtime::mod_worker& worker = *static_cast<const runtime::mod_worker*>(argument);
    const timer_resolution timer = find_timer_resolution();
    if (timer.begin != nullptr) timer.begin(timer_resolution_ms);
    sampler_counts& counts = sampler_samples();
    std::vector<HANDLE> list = take_thread_list();
    std::uint64_t list_start = GetTickCount64();
    std::uint64_t report_start = list_start;
    // An event taken away (a stop that gave up waiting) fails the wait and ends the loop too.
    while (worker.wait(sweep_wait_ms)) {
        sweep(list, counts);
        const std::uint64_t now = GetTickCount64();
        if (now - list_start >= sampler_list_ms) {
            close_thread_list(list);
            list = take_thread_list();
            list_start = now;
        }
        end_report_period(counts, report_start, now);
    }
    close_thread_list(list);
    if (timer.end != nullptr) timer.end(timer_resolution_ms);
    return 0;
}

// The main module's range, from its own PE header (none when the header cannot be read: no sample
// then lies in the game's code).
void take_module_range(sampler_counts& counts) {
    const memory::code_span module = memory::main_module_span();
    counts.base = module.begin;
    counts.end = module.end;
}

}  // namespace

sampler_counts& sampler_samples() {
    static sampler_counts counts;
    return counts;
}

std::uint32_t bucket_key(std::uintptr_t ip, std::uintptr_t base) {
    return (static_cast<std::uint32_t>(ip - base) >> 4) | sampler_key_mark;
}

std::uint32_t bucket_rva(std::uint32_t key) { return key << 4; }

std::size_t bucket_slot(std::uint32_t key) { return (key * sampler_slot_factor) & (sampler_slot_count - 1); }

void count_sample(sampler_counts& counts, std::uintptr_t ip) {
    ++counts.all_samples;
    if (ip < counts.base || ip >= counts.end) return;
    ++counts.game_samples;
    const std::uint32_t key = bucket_key(ip, counts.base);
    std::size_t slot = bucket_slot(key);
    for (std::size_t probed = 0; probed < sampler_slot_count; ++probed) {
        sampler_bucket& bucket = counts.buckets[slot];
        if (bucket.key == key) {
            ++bucket.count;
            return;
        }
        if (bucket.key == sampler_free_key) {
            bucket = {key, 1};
            return;
        }
        slot = (slot + 1) & (sampler_slot_count - 1);
    }
}

void report_samples(sampler_counts& counts, double seconds) {
    // The hottest buckets, highest count first, kept while the table is walked and emptied.
    sampler_bucket hottest[sampler_report_lines];
    std::size_t kept = 0;
    for (sampler_bucket& bucket : counts.buckets) {
        if (bucket.key != sampler_free_key && (kept < sampler_report_lines || bucket.count > hottest[kept - 1].count)) {
            std::size_t at = kept < sampler_report_lines ? kept++ : kept - 1;
            for (; at > 0 && hottest[at - 1].count < bucket.count; --at) hottest[at] = hottest[at - 1];
            hottest[at] = bucket;
        }
        bucket = {sampler_free_key, 0};
    }
    log::mod_log("sampler: %.0f s, %llu samples, %llu in the game's code", seconds,
                 static_cast<unsigned long long>(counts.all_samples),
                 static_cast<unsigned long long>(counts.game_samples));
    for (std::size_t i = 0; i < kept; ++i) {
        const double share = counts.game_samples != 0 ? hottest[i].count * 100.0 / counts.game_samples : 0.0;
        log::mod_log("sampler:   %x  %u  (%.1f %%)", bucket_rva(hottest[i].key), hottest[i].count, share);
    }
    counts.all_samples = 0;
    counts.game_samples = 0;
}

void end_report_period(sampler_counts& counts, std::uint64_t& period_start, std::uint64_t now) {
    if (now - period_start < sampler_report_ms) return;
    if (counts.game_samples != 0) report_samples(counts, static_cast<double>(now - period_start) / 1000.0);
    period_start = now;
}

void start_sampler(sampler_state& state) {
    if (state.thread != nullptr) return;
    take_module_range(sampler_samples());
    static_cast<void>(state.start(sampler_main));  // without its thread the sampler is off
    log::mod_log(
        "sampler: on ([workbench] sampler = 1) - every 5 s the 20 places of the game's code that run most (REPORT "
        "3.207)");
}

void stop_sampler(sampler_state& state) { state.stop(sampler_stop_wait_ms); }

}  // namespace bf::mod
