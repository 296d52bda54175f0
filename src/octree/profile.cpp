// The summary takes every counter by exchange, so that a call that ends while it runs is counted
// in the next summary, never lost.
#include "octree/profile.h"

#include <windows.h>

#include "log/log.h"
#include "octree/body.h"
#include "octree/find_sampling.h"
#include "octree/operations.h"

namespace bf::octree {

namespace {

// A plain copy of one call site's sample slot: the sort has to move entries about, and the atomics
// of a live slot cannot be copied.
struct site_entry {
    std::uint32_t rva, count, registered;
    std::int32_t size, corner_x;
};

// ms_per_tick turns performance-counter ticks into milliseconds. Both tree kinds are taken and
// zeroed before the test for an idle operation, so skipping its line leaves nothing behind for the
// next summary.
void log_operations(double ms_per_tick) {
    for (int operation = 0; operation < operation_count; ++operation) {
        operation_counters& counts = operation_counts[operation];
        std::uint64_t calls[2], ticks[2];
        for (int kind = 0; kind < 2; ++kind) {
            calls[kind] = counts.calls[kind].exchange(0);
            ticks[kind] = counts.ticks[kind].exchange(0);
        }
        if (calls[large_tree] == 0 && calls[game_tree] == 0) continue;
        double ms[2], each[2];
        for (int kind = 0; kind < 2; ++kind) {
            ms[kind] = static_cast<double>(ticks[kind]) * ms_per_tick;
            // Microseconds per call, with 0 standing in when there were no calls to divide by. At
            // 10 MHz a tick is 0.0001 ms, so 50000 ticks make 5 ms, and over 200 calls 25 us each.
            each[kind] = calls[kind] == 0 ? 0.0 : ms[kind] * 1000.0 / static_cast<double>(calls[kind]);
        }
        log::mod_log(
            "longreach profile:   %-6s large trees %9llu calls %9.1f ms (%.2f us each) | game trees %9llu calls "
            "%9.1f ms (%.2f us each)",
            octree_operations[operation].name, static_cast<unsigned long long>(calls[large_tree]), ms[large_tree],
            each[large_tree], static_cast<unsigned long long>(calls[game_tree]), ms[game_tree], each[game_tree]);
    }
}

void log_call_sites() {
    // One entry per slot, so count cannot run past the array even when every site has samples.
    site_entry entries[find_call_site_slots];
    std::uint32_t count = 0;
    for (find_call_site& site : find_call_sites) {
        const std::uint32_t samples = site.count.exchange(0);
        if (samples == 0) continue;
        entries[count++] = {site.rva.load(), samples, site.registered.load(std::memory_order_relaxed),
                            site.size.load(std::memory_order_relaxed), site.corner_x.load(std::memory_order_relaxed)};
    }
    // Most samples first.
    for (std::uint32_t i = 1; i < count; ++i)
        for (std::uint32_t j = i; j > 0 && entries[j].count > entries[j - 1].count; --j) {
            // The strict comparison leaves equal counts in slot order; counts 3, 9, 5 become 9, 3,
            // 5 and then 9, 5, 3.
            const site_entry moved = entries[j];
            entries[j] = entries[j - 1];
            entries[j - 1] = moved;
        }
    for (std::uint32_t i = 0; i < count && i < summary_call_sites; ++i) {
        const site_entry& e = entries[i];
        // The count is widened before the multiplication, which scales samples up to an estimate
        // of calls and could overflow 32 bits.
        log::mod_log("longreach profile:     find from %x  ~%llu calls  size %d  corner.x %d  %s", e.rva,
                     static_cast<unsigned long long>(e.count) * finds_per_sample, e.size, e.corner_x,
                     e.registered ? "REGISTERED large tree" : "other tree");
    }
}

}  // namespace

std::uint64_t activity_sum() {
    std::uint64_t sum = bodies_made.load(std::memory_order_relaxed) + bodies_removed.load(std::memory_order_relaxed);
    for (const operation_counters& counts : operation_counts)
        sum += counts.calls[game_tree].load(std::memory_order_relaxed) +
               counts.calls[large_tree].load(std::memory_order_relaxed);
    return sum;
}

// Three busy ticks and then a quiet one log 1.5 s, as the quiet tick is not counted. Unbroken
// activity logs 10 s at the twentieth tick and starts a new phase from zero.
void busy_phase_step(busy_phase& phase) {
    const std::uint64_t current = activity_sum();
    if (current != phase.previous) {
        if (++phase.busy_ticks >= longest_busy_ticks) {
            profile_summary(phase.busy_ticks * seconds_per_tick);
            phase.busy_ticks = 0;
        }
    } else if (phase.busy_ticks > 0) {
        profile_summary(phase.busy_ticks * seconds_per_tick);
        phase.busy_ticks = 0;
    }
    // Read again instead of reusing current, because a summary has just zeroed the counters. With
    // 5000 kept here, a quiet next tick would read 0, differ from it and pass for activity.
    phase.previous = activity_sum();
}

// seconds is only printed; the counters are scaled by the performance counter's own frequency.
void profile_summary(double seconds) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const double ms_per_tick = 1000.0 / static_cast<double>(frequency.QuadPart);
    const std::uint64_t made = bodies_made.exchange(0), removed = bodies_removed.exchange(0);
    log::mod_log("longreach profile: busy phase of about %.1f s; vehicle bodies made %llu, removed %llu", seconds,
                 static_cast<unsigned long long>(made), static_cast<unsigned long long>(removed));
    log_operations(ms_per_tick);
    log_call_sites();
}

}  // namespace bf::octree
