// The mod body's start and stop: the one owner of the features' state, and the two fixed orders in
// which the features are set up and undone.
//
// A feature joins with its state record as a member of mod_body, its set-up as one entry of
// start_steps and its undo as one entry of stop_steps (start_stop.cpp), each at its place in the
// two orders. A set-up step reads its own settings (read_setting with body.name), logs what it
// did, and returns false only when the steps after it depend on it and cannot run; an undo step
// is silent when its feature applied nothing. State that the game's threads reach (wrappers,
// trampolines) stays with the feature's own code; mod_body holds what the start and the stop need.
#pragma once
#include <string>

#include "mod/cursor_limit.h"
#include "mod/editor_zoom.h"
#include "mod/face_watch.h"
#include "mod/sampler.h"
#include "mod/stream_size.h"
#include "octree/install.h"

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

// The start under a given name (null or empty: "longreach"); bf_mod_start runs it as "longreach".
void start_mod(mod_body& body, const char* name);
void stop_mod(mod_body& body);

}  // namespace bf::mod
