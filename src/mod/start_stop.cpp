// bf_mod_start and bf_mod_stop: read the settings, set up the features in order, undo them in order.
#include "mod/start_stop.h"

#include <cstdint>
#include <string>

#include <windows.h>

#include "log/log.h"
#include "mod/cursor_limit.h"
#include "mod/editor_zoom.h"
#include "mod/face_watch.h"
#include "mod/settings.h"
#include "mod/stream_size.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

namespace bf::mod {

namespace {

constexpr char default_name[] = "longreach";
constexpr char octree_not_enlarged[] = "NOT enlarged (parts beyond +-255 cells are refused)";

void set_mod_name(const char* name) {
    if (name == nullptr || name[0] == '\0') name = default_name;
    mod_name = to_wide(name);
}

void set_up_zoom() {
    const std::int32_t metres = read_setting(L"zoom_max", 500);
    if (metres <= game_zoom_metres) {
        mod_log("longreach: the editor zoom is left at 50 m (zoom_max = %d)", metres);
        return;
    }
    const std::int32_t used = metres > max_zoom_metres ? max_zoom_metres : metres;
    const bool raised = raise_zoom(static_cast<float>(used));
    mod_log("longreach status: editor zoom %s", raised ? "raised" : "NOT changed");
}

void set_up_stream_size() {
    const std::int32_t mib = read_setting(L"stream_mib", 64);
    if (mib <= static_cast<std::int32_t>(game_stream_mib)) {
        mod_log("longreach: the byte streams stay at the game's 15 MiB (stream_mib = %d)", mib);
        return;
    }
    const std::uint32_t used = mib > static_cast<std::int32_t>(max_stream_mib) ? max_stream_mib
                                                                               : static_cast<std::uint32_t>(mib);
    const bool raised = raise_stream_size(used) != 0;
    mod_log("longreach status: vehicle stream %s", raised ? "raised" : "NOT changed");
}

// The cells for the cursor limit, or 0 when the limit stays the game's (the start ends there).
std::uint32_t set_up_cursor_limit() {
    const std::int32_t limit = read_setting(L"cursor_limit", 511);
    if (limit <= static_cast<std::int32_t>(game_cursor_cells)) {
        mod_log("longreach: off ([workbench] cursor_limit in settings.ini) - the game keeps its %u cell limit",
                game_cursor_cells);
        mod_log("longreach status: off");
        return 0;
    }
    std::uint32_t cells = static_cast<std::uint32_t>(limit);
    if (limit > static_cast<std::int32_t>(max_cursor_cells)) {
        mod_log("longreach: cursor_limit = %d is cut to %u (+-127.75 m) - beyond it a second part tree of the game ends and spawning such a vehicle hangs (REPORT 3.206)",
                limit, max_cursor_cells);
        cells = max_cursor_cells;
    }
    if (!raise_cursor_limit(cells)) {
        mod_log("longreach status: failed: the game code is not the expected one");
        return 0;
    }
    const std::uint32_t side = 2 * cells + 1;
    mod_log("longreach: the editor cursor now reaches %u cells (+-%.2f m) instead of %u (+-%.2f m), %u x %u cells",
            cells, cells * 0.25, game_cursor_cells, game_cursor_cells * 0.25, side, side);
    mod_log("longreach: the edit area of the tile still has to be that big - the game refuses to load a vehicle that does not fit into it (mods\\rvx\\build.js --scale)");
    return cells;
}

// The vehicle octree follows the raised cursor limit; its install joins here (reading `profile`,
// then `loop_find` when the tree was enlarged). Until then a body keeps the game's tree.
void set_up_vehicle_octree(std::uint32_t cells) {
    const char* octree = octree_not_enlarged;
    if (read_setting(L"large_vehicles", 0) == 0) {
        mod_log("longreach: the vehicle octree is left as it is (large_vehicles = 0) - parts beyond +-255 cells are refused");
    }
    mod_log("longreach status: cursor limit %u cells (+-%.1f m), vehicle octree %s", cells, cells * 0.25, octree);
}

// The undo steps in their fixed order, each silent when its feature was not applied. The sampler's
// stop goes first; the octree's removal comes before the face watch's.
constexpr void (*const stop_steps[])() = {
    restore_zoom,
    restore_stream_size,
    remove_face_watch,
    restore_cursor_limit,
};

}  // namespace

void start_mod(const char* name) {
    set_mod_name(name);
    // The code sampler, when it exists, is set up first.
    set_up_zoom();
    set_up_stream_size();
    install_face_watch();  // whatever the settings say; its lines in the log tell how it went
    const std::uint32_t cells = set_up_cursor_limit();
    if (cells == 0) return;
    set_up_vehicle_octree(cells);
}

void stop_mod() {
    for (void (*step)() : stop_steps) step();
}

}  // namespace bf::mod

void bf_mod_start() { bf::mod::start_mod(nullptr); }
void bf_mod_stop() { bf::mod::stop_mod(); }
