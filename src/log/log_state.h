// The log writer's module-wide state, shared by the line writer and the console.
#pragma once
#include <mutex>
#include <string>

#include <windows.h>

namespace bf::mod {

struct log_state {
    std::mutex lock;  // name, console handle, rotation, file append
    std::string name;
    HANDLE console = nullptr;
    bool rotation_done = false;
    HANDLE append_mutex = nullptr;  // the process-wide append lock, made at the first write
};

log_state& log_state_record();

// Writes one finished line; the caller holds the log lock.
void write_line_locked(log_state& state, const std::string& line);

}  // namespace bf::mod
