// The hook engine as the runtime drives it: the shutdown's removal of every hook and its wait for
// the threads, the hold of the process's threads that everything which suspends them shares, the
// callbacks in flight and the engine's counters. Not part of the SDK: a mod uses patch/hooks.h.
#pragma once
#include <cstdint>

#include "patch/hooks.h"

namespace bf::patch {

// Removes every hook of this engine (the shutdown, after bf_mod_stop), waits at most wait_ms for
// the callbacks still running, and gives back the pages of the restored places that nothing can
// run in any more. The number of places restored; 0 when the engine's lock was not had in
// wait_ms (the process is ending with its threads stopped wherever they were).
std::uint64_t remove_all_hooks(std::uint32_t wait_ms);
// Calls of this engine's callbacks and replacements running at this moment, on any thread.
std::uint32_t callbacks_in_flight();
bool callbacks_idle();

// Whatever suspends other threads of the process (the hook engine's writes, the code sampler, in
// this module or in any other copy of the runtime) does it inside this hold, the process-wide code
// lock, taken before the first suspension and let go after the last resume. Two threads that
// suspended each other at the same moment would both stay suspended for good.
void begin_suspending_threads();
void end_suspending_threads();

// While a patch or a restore is written the process's other threads are suspended and an
// instruction pointer inside the overwritten bytes is moved to the matching instruction of the
// trampoline (or back). Counted since load: threads that could not be held that way, and
// instruction pointers moved.
std::uint64_t hook_threads_skipped();
std::uint64_t hook_threads_moved();

// After the hooks are out, a game thread may still be in a detour's replacement, below it in the
// game's original, which returns into the replacement. Waits at most wait_ms (looking every few
// milliseconds, the other threads held each time) until no thread of the process has its
// instruction pointer or a return address of its stack in the image at image_base, or inside a
// hook page. Left out: this thread and the threads that started at excluded_start (they hold
// their own reference on the image). A thread that cannot be looked at counts as one inside.
// False when one is still inside at the end.
bool wait_for_threads_to_leave(const void* image_base, const void* excluded_start, std::uint32_t wait_ms);

// remove_all_hooks gives the pages of restored locations back once no callback is in flight and,
// with the other threads held, no thread runs in one. Counted since load: pages it had to keep.
std::uint64_t hook_pages_kept();

}  // namespace bf::patch
