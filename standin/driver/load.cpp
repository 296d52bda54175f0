// load PATH: loads a mod DLL and takes the loader's exports from it.
#include "driver.h"

namespace standin {

namespace {

template <typename F>
bool take_export(HMODULE module, const char* name, F& slot) {
    // The slot's type decides the cast and nothing checks the export's real signature, so the slot
    // types must match what the mods export. A missing export leaves the slot null.
    slot = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return slot != nullptr;
}

// The file name the system loaded the module from, without its folder.
std::wstring module_file_name(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A buffer that is too small makes the call return the full buffer size, so only n < size
        // means a whole path; otherwise the buffer doubles and the call is repeated.
        const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

void load_command(driver_state& state, const std::string& path) {
    if (path.empty()) {
        emit_error("usage: load PATH");
        return;
    }
    auto fail = [&](const std::string& reason) { emit("load " + path + " failed: " + reason); };
    // This lookup adds no reference, so there is nothing to free. It must come before
    // LoadLibraryW, which for a loaded DLL would return the same handle, and the mod would be
    // listed twice.
    HMODULE already = GetModuleHandleW(widen(path).c_str());
    for (const loaded_mod& m : state.mods) {
        if (already && m.module == already) {
            fail("already loaded");
            return;
        }
    }
    HMODULE module = LoadLibraryW(widen(path).c_str());
    if (!module) {
        fail("LoadLibrary error " + std::to_string(GetLastError()));
        return;
    }
    // Set before the exports are checked: a DLL turned down below has already run its entry point,
    // so poke must refuse from here on.
    state.any_mod_loaded = true;
    loaded_mod mod;
    mod.module = module;
    const char* missing = nullptr;
    if (!take_export(module, "bfmod_name", mod.name_export)) missing = "bfmod_name";
    else if (!take_export(module, "bfmod_status", mod.status_export)) missing = "bfmod_status";
    else if (!take_export(module, "bfmod_service", mod.service_export)) missing = "bfmod_service";
    else if (!take_export(module, "bfmod_shutdown", mod.shutdown_export)) missing = "bfmod_shutdown";
    if (missing) {
        FreeLibrary(module);
        fail(std::string("no export ") + missing);
        return;
    }
    const char* name = mod.name_export();
    // A std::string cannot be built from a null pointer, so a mod that gives no name gets an empty
    // one.
    mod.name = name ? name : "";
    mod.file_name = module_file_name(module);
    state.mods.push_back(mod);
    emit("load " + mod.name + " ok");
}

}  // namespace standin
