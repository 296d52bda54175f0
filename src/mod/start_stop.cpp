// bf_mod_start and bf_mod_stop: read the settings, set up the features in order, undo them in order.
#include "mod/start_stop.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

#include "base/text.h"
#include "game/module.h"
#include "log/log.h"
#include "mod/cursor_limit/cursor_limit.h"
#include "mod/editor_zoom/editor_zoom.h"
#include "mod/face_watch/face_watch.h"
#include "mod/sampler/sampler.h"
#include "mod/stream_size/stream_size.h"
#include "mod/vehicle_octree/vehicle_octree.h"
#include "runtime/runtime.h"

namespace bf::mod {

namespace {

constexpr char default_name[] = "longreach";

// The features in the order of the start. The octree is undone before the face watch and the
// cursor limit, which are set up before it: it relies on the raised limit.
constexpr feature_row feature_rows[] = {
    {"code sampler", setting::sampler, set_up_sampler, undo_sampler, sampler_applied, 10},
    {"editor zoom", setting::zoom_max, set_up_editor_zoom, undo_editor_zoom, editor_zoom_applied, 20},
    {"byte stream size", setting::stream_mib, set_up_stream_size, undo_stream_size, stream_size_applied, 30},
    {"face pairing watch", std::nullopt, set_up_face_watch, undo_face_watch, face_watch_applied, 50},
    {"cursor limit", setting::cursor_limit, set_up_cursor_limit, undo_cursor_limit, cursor_limit_applied, 60},
    {"vehicle octree", setting::large_vehicles, set_up_vehicle_octree, undo_vehicle_octree, vehicle_octree_applied,
     40},
};
constexpr std::size_t feature_count = std::size(feature_rows);

// The rows' indexes by rising stop_rank.
constexpr std::array<std::size_t, feature_count> stop_order = [] {
    std::array<std::size_t, feature_count> order{};
    for (std::size_t i = 0; i < feature_count; ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [](std::size_t a, std::size_t b) { return feature_rows[a].stop_rank < feature_rows[b].stop_rank; });
    return order;
}();

constexpr bool stop_ranks_distinct() {
    for (std::size_t i = 1; i < feature_count; ++i)
        if (feature_rows[stop_order[i - 1]].stop_rank == feature_rows[stop_order[i]].stop_rank) return false;
    return true;
}
static_assert(stop_ranks_distinct(), "two features at one place of the stop's order");

// The mod body of this module, from its load to its end; at namespace scope, not a function-local
// static (see base/compat.h).
mod_body module_body;

bool applied_anything() {
    return std::any_of(std::begin(feature_rows), std::end(feature_rows),
                       [](const feature_row& row) { return row.applied(); });
}

}  // namespace

void start_mod(mod_body& body, const char* name) {
    body.name = base::to_wide(name != nullptr && name[0] != '\0' ? name : default_name);
    // The settings file's own lines, before any key is used: what was read, and what was not as written.
    for (const std::string& line : settings_notes(body.name)) log::mod_log("%s", line.c_str());
    for (const feature_row& row : feature_rows) {
        const std::int32_t value = row.key ? read_setting(body.name, *row.key) : 0;
        if (!row.set_up(body, value)) break;
    }
    // Another mod (or a second copy of this one) had changed the places first: the loader shows
    // that this copy is running without having changed anything.
    if (game::changed_places_noted() != 0 && !applied_anything())
        runtime::set_status(1, "running, changed nothing: another mod had changed the game's code first");
}

void stop_mod() {
    for (std::size_t row : stop_order) feature_rows[row].undo();
}

}  // namespace bf::mod

void bf_mod_start() { bf::mod::start_mod(bf::mod::module_body, nullptr); }
void bf_mod_stop() { bf::mod::stop_mod(); }
