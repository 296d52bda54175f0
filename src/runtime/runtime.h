// The mod runtime core: the contract with the mod body, the status record, services, the mod's
// threads and the loader's exports.
#pragma once
#include <cstddef>
#include <cstdint>

#include <windows.h>

#include "base/compat.h"

// The mod body's entry points, provided by each mod. bf_mod_start runs once on the start thread,
// after the game check; bf_mod_stop at most once, on the thread of bfmod_shutdown, and only when
// bf_mod_start was called. Both may throw; the runtime catches and logs it.
void bf_mod_start();
void bf_mod_stop();

namespace bf::runtime {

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
static_assert(offsetof(status_record, size) == 0);
static_assert(offsetof(status_record, version) == 4);
static_assert(offsetof(status_record, level) == 8);
static_assert(offsetof(status_record, text) == 12);
static_assert(offsetof(status_record, entry_count) == 140);
static_assert(offsetof(status_record, entries) == 144);
static_assert(sizeof(status_entry) == 180);
static_assert(offsetof(status_record, change_counter) == 3024);

inline constexpr std::uint32_t status_header_size = 144;
inline constexpr std::uint32_t status_entry_slots = 16;

// Level and text (printf-style, cut to 127 bytes; null: empty) that the loader shows for the mod;
// the change counter goes up by one. From any thread of the mod (bf_mod_start, its own threads,
// bf_mod_stop) once the runtime has started it; it takes a lock that bfmod_status holds for its
// copy, so code on the game's threads (a hook's callback or detour) leaves it to a thread of the
// mod. The shutdown leaves the record as it is.
void set_status(std::int32_t level, const char* format, ...) BF_PRINTF(2, 3);
// A copy of the record as bfmod_status would give it, from any thread.
status_record get_status();

// The service table: up to 32 named interfaces that a mod offers to others through bfmod_service.
inline constexpr std::size_t service_slots = 32;
inline constexpr std::size_t service_name_capacity = 48;  // 47 bytes and the NUL
// Offers pointer (size bytes, the mod's own: the table keeps the pointer, no copy) under name, which
// the table copies; from any thread of the mod. False when the table is full or the name is null,
// empty or longer than 47 bytes. The shutdown empties the table before the mod's module can go:
// what pointer points at must stay valid until then.
bool register_service(const char* name, std::uint32_t size, void* pointer);

// The module entry worker; a mod's DllMain passes its module handle, the reason and its name
// (a static text: bfmod_name returns it and every log line of the mod carries it).
BOOL entry_worker(HMODULE module, DWORD reason, const char* mod_name);

// Starts a thread of the mod. The thread holds its own reference on this module while the body
// runs and ends with FreeLibraryAndExitThread, so an unload at any moment never frees code that
// it still runs. The handle is the caller's to wait on and to close; null when no thread started.
using mod_thread_body = DWORD (*)(void* argument);
HANDLE start_mod_thread(mod_thread_body body, void* argument);

// The runtime's interruptible sleep, for bf_mod_start's loop and the mod's own threads: waits up to
// milliseconds on the runtime's stop event; true when the time passed, false as soon as the loader
// shuts the mod down (the loop then returns).
bool sleep(std::uint32_t milliseconds);

}  // namespace bf::runtime

// The loader's exports (C linkage, unmangled names), defined in every module built on the runtime.
extern "C" {
__declspec(dllexport) const char* bfmod_name();
__declspec(dllexport) std::int32_t bfmod_status(void* buffer, std::uint32_t size);
__declspec(dllexport) void* bfmod_service(const char* name, std::uint32_t min_size, std::uint32_t* size_out);
__declspec(dllexport) std::int32_t bfmod_shutdown();
}
