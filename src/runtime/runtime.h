// The mod runtime core: module entry, start thread, status record, services and shutdown.
#pragma once
#include <cstdint>

#include <windows.h>

// The mod body's entry points, provided by each mod.
void bf_mod_start();
void bf_mod_stop();

namespace bf::mod {

#pragma pack(push, 1)
struct status_entry {
    unsigned char bytes[180];
};
struct status_record {
    std::uint32_t size;          // 3032; in a copy, the bytes copied
    std::uint32_t version;       // 1
    std::int32_t level;          // -1 until the first set_status
    char text[128];
    std::uint32_t entry_count;
    status_entry entries[16];
    std::uint64_t change_counter;
};
#pragma pack(pop)
static_assert(sizeof(status_record) == 3032);

void set_status(std::int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
status_record get_status();

// The module entry worker; a mod's DllMain passes its module handle, the reason and its name.
BOOL entry_worker(HMODULE module, DWORD reason, const char* mod_name);

// The runtime's interruptible sleep: waits on the stop event; false when the runtime is stopping.
bool sleep(std::uint32_t milliseconds);

}  // namespace bf::mod
