// The sampler's row of the mod body's feature table: on with `sampler = 1`, off at the stop.
#include "mod/sampler/sampler.h"

#include "mod/start_stop.h"

namespace bf::mod {

namespace {

// The sampler's state from the mod body's start to its stop; at namespace scope, not a
// function-local static (see base/compat.h). Its thread reads it while it runs.
sampler_state started;

}  // namespace

bool set_up_sampler(const mod_body&, std::int32_t on) {
    if (on != 0) start_sampler(started);
    return true;
}

void undo_sampler() { stop_sampler(started); }

bool sampler_applied() { return false; }

}  // namespace bf::mod
