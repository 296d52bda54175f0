// A worker of the mod: a thread of the mod (start_mod_thread) that loops until it is told to stop,
// with its stop event. The code sampler and the octree's report thread are workers.
#pragma once
#include <atomic>
#include <cstdint>

#include <windows.h>

#include "runtime/runtime.h"

namespace bf::runtime {

// Both handles are null while the worker does not run. Only start and stop change them; the
// body reads the event through wait. A stop that gives up on the thread leaves it running until
// its next wait, which then finds no event: the worker must outlive its thread (the mod's workers
// live as long as the module).
struct mod_worker {
    std::atomic<HANDLE> stop_event{nullptr};
    HANDLE thread = nullptr;

    // Starts body on a thread of the mod, with a new stop event, and hands it this worker as its
    // argument. Nothing when it runs already. False, with nothing left made, when the event or
    // the thread cannot be had.
    bool start(mod_thread_body body);
    // Signals the stop, waits at most wait_ms for the thread to end and closes both handles
    // (nothing when it does not run).
    void stop(std::uint32_t wait_ms);
    // In the body: waits up to ms for the stop. True when the time passed without it (the body
    // goes on); false once the stop is signalled or the event is gone (the body returns).
    bool wait(std::uint32_t ms) const { return WaitForSingleObject(stop_event.load(), ms) == WAIT_TIMEOUT; }
};

}  // namespace bf::runtime
