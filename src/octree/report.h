// The octree report thread: the totals of refused parts, and the profile's busy phases.
#pragma once
#include <windows.h>

namespace bf::mod {

inline constexpr DWORD report_interval_ms = 500;

// Logs the totals every half second, and while the profile is on watches its busy phases, until
// the event given as its parameter is signalled (or cannot be waited for); then ends with 0.
DWORD octree_report_thread(void* stop_event);

}  // namespace bf::mod
