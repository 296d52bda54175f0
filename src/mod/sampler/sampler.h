// The code sampler: a thread of its own reads, about once a millisecond, where every other thread
// of the process is executing, counts the places inside the game's main module in 16-byte buckets
// and every 5 s logs the 20 buckets that ran most. It changes nothing in the game.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/mod_worker.h"

namespace bf::mod {

struct mod_body;

inline constexpr std::size_t sampler_slot_count = 65536;
inline constexpr std::uint32_t sampler_free_key = 0;
// Set in every key, so that the bucket of the module's first 16 bytes is not the free mark.
inline constexpr std::uint32_t sampler_key_mark = 0x80000000;
inline constexpr std::uint32_t sampler_slot_factor = 31153;
inline constexpr std::size_t sampler_report_lines = 20;
inline constexpr std::uint64_t sampler_report_ms = 5000;
inline constexpr std::uint64_t sampler_list_ms = 1000;
inline constexpr std::uint32_t sampler_stop_wait_ms = 3000;

struct sampler_bucket {
    std::uint32_t key;  // sampler_free_key: the slot is free
    std::uint32_t count;
};

// What the sampler counts. Only the sampler thread touches the process's record while it runs,
// so it has no lock; a fixed table, so a sample allocates nothing.
struct sampler_counts {
    std::uintptr_t base = 0;  // the main module: [base, end)
    std::uintptr_t end = 0;
    std::uint64_t all_samples = 0;   // thread contexts read
    std::uint64_t game_samples = 0;  // of those, inside the main module
    sampler_bucket buckets[sampler_slot_count] = {};
};

// What start_sampler made: the sampler's worker, its thread and stop event both null while the
// sampler is off.
using sampler_state = runtime::mod_worker;

// The sampler thread's counts: one record for the process (the bucket table is 512 KiB).
sampler_counts& sampler_samples();

// The bucket key of an instruction pointer inside the module at base, and the bucket's RVA.
[[nodiscard]] std::uint32_t bucket_key(std::uintptr_t ip, std::uintptr_t base);
[[nodiscard]] std::uint32_t bucket_rva(std::uint32_t key);
// The slot where probing for a key starts.
[[nodiscard]] std::size_t bucket_slot(std::uint32_t key);

// One thread context read at ip: counted in all samples, and in the game samples and its bucket
// when ip lies in the module. With the table full, a new bucket's sample is dropped (still counted).
void count_sample(sampler_counts& counts, std::uintptr_t ip);
// Logs the period of seconds: the totals, then the 20 hottest buckets; empties the table and the
// counters.
void report_samples(sampler_counts& counts, double seconds);
// After a sweep at now (tick count, ms): when the report period that began at period_start has
// lasted 5 s, reports it if it saw game samples (otherwise its samples carry into the next) and
// starts the next period at now.
void end_report_period(sampler_counts& counts, std::uint64_t& period_start, std::uint64_t now);

// Starts the sampler thread (nothing when it runs) and logs that the sampler is on.
void start_sampler(sampler_state& state);
// Ends the sampler thread, waiting at most 3 s, and closes its handles (nothing when it is off).
void stop_sampler(sampler_state& state);

// The feature's row of the mod body's feature table (mod/start_stop.cpp): the set-up with the
// value of its setting, the undo, and whether it changed the game.
bool set_up_sampler(const mod_body& body, std::int32_t on);
void undo_sampler();
// The sampler changes nothing in the game.
bool sampler_applied();

}  // namespace bf::mod
