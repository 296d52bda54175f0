// shutdown: calls each loaded mod's bfmod_shutdown, in load order, and prints its result code.
#include "driver.h"

namespace standin {

void shutdown_command(driver_state& state, const std::string& args) {
    if (!args.empty()) {
        emit_error("usage: shutdown");
        return;
    }
    if (state.mods.empty()) {
        emit_error("shutdown: no mod is loaded");
        return;
    }
    for (const loaded_mod& mod : state.mods)
        emit("shutdown " + mod.name + " " + std::to_string(mod.shutdown_export()));
}

}  // namespace standin
