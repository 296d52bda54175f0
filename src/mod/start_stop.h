// The mod body's start and stop: the one owner of the features' state, and the feature table that
// the start walks in its order and the stop in its own.
//
// A feature is a folder of src/mod (its places, set-up, undo, messages and the state the game's
// threads reach, behind one header) and joins the body with its state record as a member of
// mod_body and one row of feature_rows (start_stop.cpp). The row names the feature, the setting
// whose value its set-up is given (settings.h), its set-up, its undo, whether it changed the game,
// and its place in the stop's order. A set-up logs what it did and returns false only when the
// rows after it depend on it and cannot run; an undo is silent when its feature applied nothing.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "mod/cursor_limit/cursor_limit.h"
#include "mod/editor_zoom/editor_zoom.h"
#include "mod/face_watch/face_watch.h"
#include "mod/sampler/sampler.h"
#include "mod/settings.h"
#include "mod/stream_size/stream_size.h"
#include "mod/vehicle_octree/vehicle_octree.h"

namespace bf::mod {

struct mod_body {
    std::wstring name = L"longreach";  // names the settings folder
    sampler_state sampler;
    editor_zoom_state zoom;
    stream_size_state stream;
    face_watch_state watch;
    cursor_limit_state cursor;
    large_octree_state octree;
};

// One feature of the mod body. The start sets the features up in the order of the table; the stop
// undoes them by rising stop_rank (numbers with gaps, so that a new row finds its place).
struct feature_row {
    const char* name;
    std::optional<setting> key;  // none: the set-up is given 0
    bool (*set_up)(mod_body& body, std::int32_t value);
    void (*undo)(mod_body& body);
    bool (*applied)(const mod_body& body);
    std::uint8_t stop_rank;
};

// The start under a given name (null or empty: "longreach"); bf_mod_start runs it as "longreach".
void start_mod(mod_body& body, const char* name);
void stop_mod(mod_body& body);

}  // namespace bf::mod
