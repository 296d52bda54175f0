// status: each loaded mod's status level and text, as the loader reads them.
#include "driver.h"
#include "runtime/runtime.h"

namespace standin {

// Reads each loaded mod's status through the mod's own export, where only a result of 1 counts,
// and prints one line per mod. wait-start polls with the same reader and prints with the same
// printer.
bool read_mod_status(const loaded_mod& mod, std::int32_t& level, std::string& text) {
    bf::runtime::status_record record{};
    if (mod.status_export(&record, sizeof record) != 1) return false;
    // The mod fills the record, so the text is ended here before it is read as a C string.
    record.text[sizeof record.text - 1] = '\0';
    level = record.level;
    text = record.text;
    return true;
}

void print_statuses(const driver_state& state) {
    for (const loaded_mod& mod : state.mods) {
        std::int32_t level = 0;
        std::string text;
        if (read_mod_status(mod, level, text))
            emit("status " + mod.name + " " + std::to_string(level) + " " + text);
        else
            emit("status " + mod.name + " unreadable");
    }
}

void status_command(driver_state& state, const std::string& args) {
    if (!args.empty()) {
        emit_error("usage: status");
        return;
    }
    if (state.mods.empty()) {
        emit_error("status: no mod is loaded");
        return;
    }
    print_statuses(state);
}

}  // namespace standin
