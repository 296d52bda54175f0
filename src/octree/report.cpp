// The report thread wakes every half second; what it logs comes from the placement wrapper's
// counters and the profile's activity.
#include "octree/report.h"

#include "log/log.h"
#include "octree/feature_state.h"
#include "octree/placement.h"
#include "octree/profile.h"
#include "runtime/mod_worker.h"

namespace bf::octree {

DWORD octree_report_thread(void* worker) {
    const runtime::mod_worker& report = *static_cast<const runtime::mod_worker*>(worker);
    busy_phase phase;
    phase.previous = activity_sum();
    while (report.wait(report_interval_ms)) {
        const std::uint32_t refused = refused_parts.exchange(0);
        if (refused != 0) {
            logged_parts.exchange(0);
            log::mod_log("longreach: %u part(s) of a vehicle were NOT placed (see the cells above)", refused);
        }
        if (octree_feature.profile.load(std::memory_order_relaxed)) busy_phase_step(phase);
    }
    return 0;
}

}  // namespace bf::octree
