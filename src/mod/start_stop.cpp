// bf_mod_start and bf_mod_stop: read the settings, set up the features in order, undo them in order.
#include "mod/start_stop.h"

#include <cstdint>
#include <string>

#include "base/text.h"
#include "game/module.h"
#include "log/log.h"
#include "mod/settings.h"
#include "octree/loop_find.h"
#include "runtime/runtime.h"

namespace bf::mod {

namespace {

constexpr char default_name[] = "longreach";
constexpr char octree_not_enlarged[] = "NOT enlarged (parts beyond +-255 cells are refused)";
constexpr char octree_enlarged[] = "enlarged (EXPERIMENTAL)";

// The settings file's own lines, before any key is used: what was read, and what was not as written.
bool note_settings(mod_body& body) {
    for (const std::string& line : settings_notes(body.name)) mod_log("%s", line.c_str());
    return true;
}

bool set_up_sampler(mod_body& body) {
    if (read_setting(body.name, L"sampler", 0) != 0) start_sampler(body.sampler);
    return true;
}

bool set_up_zoom(mod_body& body) {
    const std::int32_t metres = read_setting(body.name, L"zoom_max", 500);
    if (metres <= game_zoom_metres) {
        mod_log("longreach: the editor zoom is left at 50 m (zoom_max = %d)", metres);
        return true;
    }
    const std::int32_t used = metres > max_zoom_metres ? max_zoom_metres : metres;
    if (used != metres) mod_log("longreach: zoom_max = %d is cut to %d m, the most the mod allows", metres, used);
    const bool raised = raise_zoom(body.zoom, static_cast<float>(used));
    mod_log("longreach status: editor zoom %s", raised ? "raised" : "NOT changed");
    return true;
}

bool set_up_stream_size(mod_body& body) {
    const std::int32_t mib = read_setting(body.name, L"stream_mib", 64);
    if (mib <= static_cast<std::int32_t>(game_stream_mib)) {
        mod_log("longreach: the byte streams stay at the game's 15 MiB (stream_mib = %d)", mib);
        return true;
    }
    const std::uint32_t used = mib > static_cast<std::int32_t>(max_stream_mib) ? max_stream_mib
                                                                               : static_cast<std::uint32_t>(mib);
    if (used != static_cast<std::uint32_t>(mib))
        mod_log("longreach: stream_mib = %d is cut to %u MiB, the most the mod allows", mib, used);
    const bool raised = raise_stream_size(body.stream, used) != 0;
    mod_log("longreach status: vehicle stream %s", raised ? "raised" : "NOT changed");
    return true;
}

// False when the limit stays the game's: the vehicle octree depends on it.
bool set_up_cursor_limit(mod_body& body) {
    const std::int32_t limit = read_setting(body.name, L"cursor_limit", 511);
    if (limit <= static_cast<std::int32_t>(game_cursor_cells)) {
        mod_log("longreach: off ([workbench] cursor_limit in settings.ini) - the game keeps its %u cell limit",
                game_cursor_cells);
        mod_log("longreach status: off");
        return false;
    }
    std::uint32_t cells = static_cast<std::uint32_t>(limit);
    if (limit > static_cast<std::int32_t>(max_cursor_cells)) {
        mod_log("longreach: cursor_limit = %d is cut to %u (+-127.75 m) - beyond it a second part tree of the game ends and spawning such a vehicle hangs (REPORT 3.206)",
                limit, max_cursor_cells);
        cells = max_cursor_cells;
    }
    if (!raise_cursor_limit(body.cursor, cells)) {
        mod_log("longreach status: failed: the game code is not the expected one");
        return false;
    }
    const std::uint32_t side = 2 * cells + 1;
    mod_log("longreach: the editor cursor now reaches %u cells (+-%.2f m) instead of %u (+-%.2f m), %u x %u cells",
            cells, cells * 0.25, game_cursor_cells, game_cursor_cells * 0.25, side, side);
    mod_log("longreach: the edit area of the tile still has to be that big - the game refuses to load a vehicle that does not fit into it (mods\\rvx\\build.js --scale)");
    return true;
}

// The vehicle octree follows the raised cursor limit: bodies built from now on take parts up to it.
bool set_up_vehicle_octree(mod_body& body) {
    const std::uint32_t cells = body.cursor.applied_cells;
    const char* octree = octree_not_enlarged;
    if (read_setting(body.name, L"large_vehicles", 0) != 0) {
        const bool profile = read_setting(body.name, L"profile", 0) != 0;
        if (install_large_octree(body.octree, static_cast<std::int32_t>(cells), profile)) {
            octree = octree_enlarged;
            const bool loop = read_setting(body.name, L"loop_find", 0) != 0;
            set_loop_find(loop);
            if (loop) mod_log("longreach: the octree find runs as a loop (loop_find = 1; first 20000 compared)");
        }
    } else {
        mod_log("longreach: the vehicle octree is left as it is (large_vehicles = 0) - parts beyond +-255 cells are refused");
    }
    mod_log("longreach status: cursor limit %u cells (+-%.1f m), vehicle octree %s", cells, cells * 0.25, octree);
    return true;
}

// Whatever the settings say; the watch's own lines in the log tell how it went.
bool set_up_face_watch(mod_body& body) {
    static_cast<void>(install_face_watch(body.watch));
    return true;
}

// A set-up step; false ends the start there.
using start_step = bool (*)(mod_body&);
// An undo step; silent when its feature applied nothing.
using stop_step = void (*)(mod_body&);

// The set-up steps in their fixed order.
constexpr start_step start_steps[] = {
    note_settings,
    set_up_sampler,
    set_up_zoom,
    set_up_stream_size,
    set_up_face_watch,
    set_up_cursor_limit,
    set_up_vehicle_octree,
};

// The undo steps in their fixed order.
constexpr stop_step stop_steps[] = {
    [](mod_body& body) { stop_sampler(body.sampler); },
    [](mod_body& body) { restore_zoom(body.zoom); },
    [](mod_body& body) { restore_stream_size(body.stream); },
    [](mod_body& body) { remove_large_octree(body.octree); },
    [](mod_body& body) { remove_face_watch(body.watch); },
    [](mod_body& body) { restore_cursor_limit(body.cursor); },
};

// The mod body of this module, from its load to its end; at namespace scope, not a function-local
// static (see base/compat.h).
mod_body module_body;

mod_body& the_body() { return module_body; }

// Whether any feature changed the game.
bool applied_anything(const mod_body& body) {
    return body.zoom.applied || body.stream.applied_bytes != 0 || body.watch.installed[0] != nullptr ||
           body.cursor.applied_cells != 0 || body.octree.detour_targets[0] != nullptr;
}

}  // namespace

void start_mod(mod_body& body, const char* name) {
    body.name = to_wide(name != nullptr && name[0] != '\0' ? name : default_name);
    for (start_step step : start_steps) {
        if (!step(body)) break;
    }
    // Another mod (or a second copy of this one) had changed the places first: the loader shows
    // that this copy is running without having changed anything.
    if (changed_places_noted() != 0 && !applied_anything(body))
        set_status(1, "running, changed nothing: another mod had changed the game's code first");
}

void stop_mod(mod_body& body) {
    for (stop_step step : stop_steps) step(body);
}

}  // namespace bf::mod

void bf_mod_start() { bf::mod::start_mod(bf::mod::the_body(), nullptr); }
void bf_mod_stop() { bf::mod::stop_mod(bf::mod::the_body()); }
