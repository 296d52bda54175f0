// The octree report thread: the totals of refused parts, and the profile's busy phases.
#pragma once
#include <windows.h>

namespace bf::octree {

inline constexpr DWORD report_interval_ms = 500;
inline constexpr DWORD report_stop_wait_ms = 2000;

// The body of a mod_worker (runtime/mod_worker.h), which it is given as its parameter: logs the
// totals every half second, and while the profile is on watches its busy phases, until the
// worker's stop (or an event that cannot be waited for); then ends with 0.
DWORD octree_report_thread(void* worker);

}  // namespace bf::octree
