// A test mod that looks at the game verification from the inside once the runtime's own check has
// ended. BF_VERIFY_PROBE chooses what it does:
//   "again":  with the executable file moved away, runs the verification a second time (it must
//             answer from the first one instead of hashing again; run it on a copy of the game);
//   "no-sha": runs the verification without the digest check;
//   "where":  tells which part of the mapping the game was taken for, and where game_address puts
//             the first entry's client RVA (relative to the game's base).
// Each outcome is logged as one "probe:" line. It exports nothing beyond the runtime's exports.
#include <windows.h>

#include "game/mapping.h"
#include "game/module.h"
#include "game/module_record.h"
#include "game/verify.h"
#include "log/log.h"
#include "runtime/runtime.h"

void bf_mod_start() {}
void bf_mod_stop() {}

namespace {

void log_outcome(const bf::game::verification_report& r) {
    bf::log::mod_log(
        "probe: verify %d, sha_checked %d, sha_ok %d, signatures_checked %d, signatures_ok %d, "
        "matched %llu/%llu, reason \"%s\"",
        r.verified, r.sha_checked, r.sha_ok, r.signatures_checked, r.signatures_ok,
        static_cast<unsigned long long>(r.matched), static_cast<unsigned long long>(r.total), r.reason.c_str());
}

void log_where() {
    const bf::game::verification_report r = bf::game::verify_game(true, true);  // the runtime's, once it matched
    const bf::game::game_module_record m = bf::game::game_module();
    const auto* first = static_cast<const unsigned char*>(
        bf::game::game_address(bf::game::entry_rva(bf::game::client_mapping[0].rva_size)));
    const auto* base = static_cast<const unsigned char*>(bf::game::game_base());
    bf::log::mod_log("probe: server %d, translate %d, first entry at base + %llx", r.is_server, m.translate,
                     first ? static_cast<unsigned long long>(first - base) : 0ull);
}

void verify_again_without_the_file() {
    std::wstring path = bf::game::verify_game(true, true).path;
    std::wstring moved = path + L".moved";
    if (!MoveFileW(path.c_str(), moved.c_str())) {
        bf::log::mod_log("probe: cannot move the executable away (%lu)", GetLastError());
        return;
    }
    // Shows that a hash of the executable could not be computed now.
    bf::log::mod_log("probe: hash without the file: %s", bf::game::hash_file_sha256(path.c_str()).text.c_str());
    log_outcome(bf::game::verify_game(true, true));
    MoveFileW(moved.c_str(), path.c_str());
}

DWORD WINAPI probe(LPVOID) {
    // The runtime sets a status once its verification has ended, either way.
    for (int i = 0; i < 1000 && bf::runtime::get_status().level == -1; ++i) Sleep(10);
    wchar_t what[16] = {};
    GetEnvironmentVariableW(L"BF_VERIFY_PROBE", what, 16);
    if (lstrcmpW(what, L"again") == 0) {
        verify_again_without_the_file();
    } else if (lstrcmpW(what, L"no-sha") == 0) {
        log_outcome(bf::game::verify_game(false, true));
    } else if (lstrcmpW(what, L"where") == 0) {
        log_where();
    }
    return 0;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    BOOL result = bf::runtime::entry_worker(module, reason, "verify_probe");
    if (reason == DLL_PROCESS_ATTACH) {
        HANDLE thread = CreateThread(nullptr, 0, probe, nullptr, 0, nullptr);
        if (thread) CloseHandle(thread);
    }
    return result;
}
