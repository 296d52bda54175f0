// Temporary definitions of what the start thread and the shutdown need from areas still being
// written; each goes away when its real implementation lands.
#include "game/verify.h"
#include "patch/module.h"

namespace bf::mod {

bool verify_game(game_module_record& module, bool, bool) {
    std::lock_guard<std::mutex> hold(module.lock);
    module.verified = false;
    module.reason = "verification not built yet";
    return false;
}

verification_report get_verification_report(game_module_record& module) {
    std::lock_guard<std::mutex> hold(module.lock);
    verification_report r;
    r.verified = module.verified;
    r.is_server = module.is_server;
    r.sha_checked = module.sha_checked;
    r.sha_ok = module.sha_ok;
    r.signatures_checked = module.signatures_checked;
    r.signatures_ok = module.signatures_ok;
    r.base = module.base;
    r.path = module.path;
    r.matched = module.matched;
    r.total = module.total;
    r.reason = module.reason;
    return r;
}

}  // namespace bf::mod
