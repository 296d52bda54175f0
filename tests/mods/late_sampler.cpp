// A test mod that starts the code sampler while its process ends, when the system makes no more
// threads, and logs what the sampler was left holding.
#include <windows.h>

#include "../support/open_handles.h"
#include "log/log.h"
#include "mod/sampler/sampler.h"
#include "runtime/runtime.h"

void bf_mod_start() {}
void bf_mod_stop() {}

namespace {
bf::mod::sampler_state sampler;
}  // namespace

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
        const std::size_t before = bf::test::open_handles();
        bf::mod::start_sampler(sampler);
        bf::log::mod_log("late: thread %s, stop event %s, %zu more handles", sampler.thread ? "made" : "none",
                         sampler.stop_event.load() ? "open" : "none", bf::test::open_handles() - before);
        bf::mod::stop_sampler(sampler);
        bf::log::mod_log("late: stopped");
    }
    return bf::runtime::entry_worker(module, reason, "late_sampler");
}
