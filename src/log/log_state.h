// The log writer's module-wide state, shared by the line writer and the console.
#pragma once
#include <mutex>
#include <string>

#include <windows.h>

namespace bf::log {

struct log_state {
    std::mutex lock;  // name, console handle, rotation, file append
    std::string name;
    HANDLE console = nullptr;
    bool console_opened_here = false;  // a handle of this module's own, closed when it is freed
    bool rotation_done = false;
    // The append lock of the log file it is named after, made at the first write to that file;
    // closed when the module is freed.
    HANDLE append_mutex = nullptr;
    std::wstring append_path;
};

log_state& log_state_record();

// Writes one finished line; the caller holds the log lock.
void write_line_locked(log_state& state, const std::string& line);

}  // namespace bf::log
