// A folder of its own for one stand-in run: TMP (the log), LOCALAPPDATA and APPDATA inside it.
#pragma once
#include <windows.h>

#include <string>

#include "test_support.h"

namespace bf::test {

struct scenario_folder {
    explicit scenario_folder(const std::wstring& tag) : root(fresh_temp_dir(tag)), tmp(root + L"\\tmp") {
        CreateDirectoryW(tmp.c_str(), nullptr);
    }
    // The first lines of a script: this folder's variables inside the Windows process.
    std::string prelude() const {
        return env_line("TMP", tmp + L"\\") + env_line("TEMP", tmp + L"\\") + env_line("LOCALAPPDATA", root) +
               env_line("APPDATA", root);
    }
    std::wstring log_file() const { return tmp + L"\\brinefold_mods.log"; }
    std::wstring old_log_file() const { return tmp + L"\\brinefold_mods.old.log"; }
    std::string log() const { return read_file(log_file()); }
    // A copy of a test mod in this folder: another path is another module with its own runtime.
    std::wstring mod_copy(const std::wstring& dll, const std::wstring& new_name) const {
        std::wstring target = root + L"\\" + new_name;
        return copy_file(bin_path(dll), target) ? target : std::wstring();
    }

    std::wstring root;
    std::wstring tmp;
};

inline std::string load_line(const std::wstring& dll) { return "load " + narrow(dll) + "\n"; }

}  // namespace bf::test
