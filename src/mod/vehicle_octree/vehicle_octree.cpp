// The octree's row: large_vehicles switches it on, profile and loop_find are read only then.
#include "mod/vehicle_octree/vehicle_octree.h"

#include "log/log.h"
#include "mod/cursor_limit/cursor_limit.h"
#include "mod/settings.h"
#include "mod/start_stop.h"
#include "octree/octree.h"

namespace bf::mod {

namespace {

constexpr char octree_not_enlarged[] = "NOT enlarged (parts beyond +-255 cells are refused)";
constexpr char octree_enlarged[] = "enlarged (EXPERIMENTAL)";

// What the install did, from the mod body's start to its stop; at namespace scope, not a
// function-local static (see base/compat.h).
octree::large_octree_state started;

}  // namespace

bool set_up_vehicle_octree(const mod_body& body, std::int32_t large_vehicles) {
    const std::uint32_t cells = raised_cursor_cells();
    const char* octree = octree_not_enlarged;
    if (large_vehicles != 0) {
        const bool profile = read_setting(body.name, setting::profile) != 0;
        if (octree::install_large_octree(started, static_cast<std::int32_t>(cells), profile)) {
            octree = octree_enlarged;
            const bool loop = read_setting(body.name, setting::loop_find) != 0;
            octree::set_loop_find(loop);
            if (loop) log::mod_log("longreach: the octree find runs as a loop (loop_find = 1; first 20000 compared)");
        }
    } else {
        log::mod_log(
            "longreach: the vehicle octree is left as it is (large_vehicles = 0) - parts beyond +-255 cells are "
            "refused");
    }
    log::mod_log("longreach status: cursor limit %u cells (+-%.1f m), vehicle octree %s", cells, cells * 0.25, octree);
    return true;
}

void undo_vehicle_octree() { octree::remove_large_octree(started); }

bool vehicle_octree_applied() { return started.detour_targets[0] != nullptr; }

}  // namespace bf::mod
