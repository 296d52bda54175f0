// The one loaded mod that a command names, for scenarios that stop mods in an order of their own.
#include "driver.h"

namespace standin {

namespace {

// As the file system compares names: without regard to case, beyond ASCII too.
bool same_file_name(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

}  // namespace

std::size_t named_mod(const driver_state& state, const std::string& command, const std::string& name) {
    const std::size_t none = state.mods.size();
    const std::wstring wide = widen(name);
    std::size_t found = none;
    std::size_t matches = 0;
    for (std::size_t i = 0; i < state.mods.size(); ++i) {
        if (same_file_name(state.mods[i].file_name, wide)) {
            found = i;
            ++matches;
        }
    }
    if (matches > 1) {
        // Copies of one DLL from different folders.
        emit_error(command + ": " + std::to_string(matches) + " loaded mods have the file name " + name);
        return none;
    }
    // The file name comes first: it tells two copies of one mod apart, where the bfmod name cannot.
    if (matches == 0) {
        for (std::size_t i = 0; i < state.mods.size(); ++i) {
            if (state.mods[i].name == name) {
                found = i;
                ++matches;
            }
        }
    }
    if (matches == 0) {
        emit_error(command + ": no loaded mod is named " + name);
        return none;
    }
    if (matches > 1) {
        emit_error(command + ": " + std::to_string(matches) + " loaded mods are named " + name +
                   " (name one by its DLL's file name)");
        return none;
    }
    return found;
}

}  // namespace standin
