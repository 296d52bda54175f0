// The sampler's row of the mod body's feature table: on with `sampler = 1`, off at the stop.
#include "mod/sampler/sampler.h"

#include "mod/start_stop.h"

namespace bf::mod {

bool set_up_sampler(mod_body& body, std::int32_t on) {
    if (on != 0) start_sampler(body.sampler);
    return true;
}

void undo_sampler(mod_body& body) { stop_sampler(body.sampler); }

bool sampler_applied(const mod_body&) { return false; }

}  // namespace bf::mod
