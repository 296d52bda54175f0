// shutdown [NAME]: calls bfmod_shutdown of each loaded mod, in load order, or of the one that NAME
// names, and prints its result code.
#include "driver.h"

namespace standin {

namespace {

void shut_down(const loaded_mod& mod) { emit("shutdown " + mod.name + " " + std::to_string(mod.shutdown_export())); }

}  // namespace

void shutdown_command(driver_state& state, const std::string& args) {
    if (!args.empty()) {
        const std::size_t at = named_mod(state, "shutdown", args);
        if (at < state.mods.size()) shut_down(state.mods[at]);
        return;
    }
    if (state.mods.empty()) {
        emit_error("shutdown: no mod is loaded");
        return;
    }
    for (const loaded_mod& mod : state.mods) shut_down(mod);
}

}  // namespace standin
