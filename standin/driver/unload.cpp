// unload: frees every loaded mod's module, in load order.
#include "driver.h"

namespace standin {

void unload_command(driver_state& state, const std::string& args) {
    if (!args.empty()) {
        emit_error("usage: unload");
        return;
    }
    if (state.mods.empty()) {
        emit_error("unload: no mod is loaded");
        return;
    }
    for (const loaded_mod& mod : state.mods) {
        FreeLibrary(mod.module);
        emit("unload " + mod.name);
    }
    state.mods.clear();
}

}  // namespace standin
