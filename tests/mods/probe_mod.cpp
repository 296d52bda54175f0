// A test mod that starts in any host and whose start is chosen by PROBE_START (read from the
// process environment, since each module has its own C runtime copy of it):
//   (unset)        logs "probe started"
//   loop           loops without ever checking the stop event
//   sleep-loop     loops on bf::mod::sleep until the runtime stops
//   throw-std      throws a std::runtime_error("probe start failed")
//   throw-unknown  throws an int
//   threads        8 threads log 250 lines each, at the same time (tagged with the process and
//                  this module); bf_mod_stop waits for them
//   services       offers "probe.api" (size 16) and "probe.small" (size 4)
// PROBE_STOP=throw makes bf_mod_stop throw.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "runtime/runtime.h"

extern "C" __declspec(dllexport) void bfmod_any_game() {}

namespace {

std::string env(const char* name) {
    char value[64] = {};
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n && n < sizeof value ? std::string(value, n) : std::string();
}

unsigned char api_block[16];
unsigned char small_block[4];
std::vector<std::thread> workers;

}  // namespace

void bf_mod_start() {
    const std::string mode = env("PROBE_START");
    if (mode.empty()) {
        bf::log::mod_log("probe started");
    } else if (mode == "loop") {
        for (;;) Sleep(20);
    } else if (mode == "sleep-loop") {
        while (bf::runtime::sleep(20)) {
        }
        bf::log::mod_log("probe loop ended");
    } else if (mode == "throw-std") {
        throw std::runtime_error("probe start failed");
    } else if (mode == "throw-unknown") {
        throw 7;
    } else if (mode == "threads") {
        // Joined by bf_mod_stop, which has no time limit, so a slow host still gets every line.
        for (int t = 0; t < 8; ++t) {
            workers.emplace_back([] {
                const std::string padding(80, 'x');
                for (int i = 0; i < 250; ++i)
                    bf::log::mod_log("probe thread %lu %p %lu %d %s end", GetCurrentProcessId(),
                                     static_cast<void*>(api_block), GetCurrentThreadId(), i, padding.c_str());
            });
        }
    } else if (mode == "services") {
        bf::runtime::register_service("probe.small", sizeof small_block, small_block);
        bf::runtime::register_service("probe.api", sizeof api_block, api_block);
        bf::log::mod_log("probe services offered");
    }
}

void bf_mod_stop() {
    for (auto& t : workers) t.join();
    workers.clear();
    bf::log::mod_log("probe stopped");
    if (env("PROBE_STOP") == "throw") throw std::runtime_error("probe stop failed");
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    return bf::runtime::entry_worker(module, reason, "probe");
}
