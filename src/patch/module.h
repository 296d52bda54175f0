// The game module record and guarded access to the game's memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace bf::mod {

struct game_module_record {
    std::mutex lock;  // held by the verification and by the report copy
    bool verified = false;
    bool is_server = false;
    bool sha_checked = false;
    bool sha_ok = false;
    bool signatures_checked = false;
    bool signatures_ok = false;
    void* base = nullptr;
    std::wstring path;
    std::uint64_t matched = 0;
    std::uint64_t total = 0;
    std::string reason;
    void* lookup_base = nullptr;  // base used by game_address and is_function_start
    bool translate = false;       // RVAs pass through the server translation
};

game_module_record& game_module();
void* game_base();
// Address of a client-build RVA in the running game (translated on the server), or null.
void* game_address(std::uint32_t rva);
bool memory_readable(const void* address, std::uint64_t length);
bool is_function_start(const void* address);
// Writes code bytes under a temporary protection change; false (nothing written) when the
// protection cannot be changed.
bool write_code(void* address, const void* bytes, std::size_t length);

}  // namespace bf::mod
