// unload [NAME]: frees the module of each loaded mod, in load order, or of the one that NAME names;
// the driver forgets the mods it freed.
#include "driver.h"

namespace standin {

namespace {

void unload(const loaded_mod& mod) {
    FreeLibrary(mod.module);
    emit("unload " + mod.name);
}

}  // namespace

void unload_command(driver_state& state, const std::string& args) {
    if (!args.empty()) {
        const std::size_t at = named_mod(state, "unload", args);
        if (at < state.mods.size()) {
            unload(state.mods[at]);
            state.mods.erase(state.mods.begin() + static_cast<std::ptrdiff_t>(at));
        }
        return;
    }
    if (state.mods.empty()) {
        emit_error("unload: no mod is loaded");
        return;
    }
    for (const loaded_mod& mod : state.mods) unload(mod);
    state.mods.clear();
}

}  // namespace standin
