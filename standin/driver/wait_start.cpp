// wait-start: waits (at most 10 s) until every loaded mod has set a status, then prints them.
#include "driver.h"

namespace standin {

void print_statuses(const driver_state& state);

void wait_start_command(driver_state& state, const std::string& args) {
    if (!args.empty()) {
        emit_error("usage: wait-start");
        return;
    }
    if (state.mods.empty()) {
        emit_error("wait-start: no mod is loaded");
        return;
    }
    const ULONGLONG deadline = GetTickCount64() + 10000;
    for (;;) {
        bool all_set = true;
        for (const loaded_mod& mod : state.mods) {
            std::int32_t level = -1;
            std::string text;
            if (read_mod_status(mod, level, text) && level == -1) all_set = false;
        }
        if (all_set || GetTickCount64() >= deadline) break;
        Sleep(5);
    }
    print_statuses(state);
}

}  // namespace standin
