// A test mod without the any-game opt-in: it starts only on the game build of the mapping.
#include <windows.h>

#include "log/log.h"
#include "runtime/runtime.h"

void bf_mod_start() { bf::log::mod_log("strict started"); }
void bf_mod_stop() { bf::log::mod_log("strict stopped"); }

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    return bf::runtime::entry_worker(module, reason, "strict");
}
