// The game module record, RVA resolution and guarded access to the game's memory.
#include "patch/module.h"

#include <windows.h>

#include <cstring>
#include <optional>

#include "game/translation.h"

namespace bf::mod {

namespace {

// At namespace scope, not a function-local static (see compat.h). Destroyed only after the detach
// clean-up; when the process ends its other threads are gone by then.
game_module_record record;

}  // namespace

game_module_record& game_module() { return record; }

void* game_base() { return game_module().lookup_base; }

void* game_address(std::uint32_t rva) {
    const game_module_record& module = game_module();
    auto* base = static_cast<unsigned char*>(module.lookup_base);
    if (base == nullptr) return nullptr;
    if (!module.translate || rva == 0) return base + rva;
    std::optional<std::uint32_t> server_rva = translate_rva(rva);
    if (!server_rva || *server_rva == 0) return nullptr;
    return base + *server_rva;
}

bool memory_readable(const void* address, std::uint64_t length) {
    if (address == nullptr || length == 0) return false;
    auto current = reinterpret_cast<std::uintptr_t>(address);
    std::uint64_t remaining = length;
    for (;;) {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(reinterpret_cast<const void*>(current), &info, sizeof info) == 0) return false;
        if (info.State != MEM_COMMIT) return false;
        if ((info.Protect & PAGE_GUARD) != 0 || info.Protect == PAGE_NOACCESS) return false;
        std::uintptr_t region_end = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
        if (current >= region_end) return false;
        std::uint64_t here = region_end - current;
        if (here >= remaining) return true;
        current += here;
        remaining -= here;
    }
}

bool is_function_start(const void* address) {
    auto* base = static_cast<const unsigned char*>(game_module().lookup_base);
    auto* at = static_cast<const unsigned char*>(address);
    if (base == nullptr || at < base) return false;

    DWORD64 image_base = 0;
    PRUNTIME_FUNCTION entry =
        RtlLookupFunctionEntry(reinterpret_cast<DWORD64>(address), &image_base, nullptr);
    if (entry != nullptr) return reinterpret_cast<DWORD64>(address) == image_base + entry->BeginAddress;

    // Leaf functions carry no unwind data; the compiler pads between functions with int3.
    if (!memory_readable(at - 1, 2)) return false;
    return at[-1] == 0xCC && at[0] != 0xCC;
}

bool write_code(void* address, const void* bytes, std::size_t length) {
    DWORD old_protection = 0;
    if (!VirtualProtect(address, length, PAGE_EXECUTE_READWRITE, &old_protection)) return false;
    std::memcpy(address, bytes, length);
    DWORD ignored = 0;
    VirtualProtect(address, length, old_protection, &ignored);
    FlushInstructionCache(GetCurrentProcess(), address, length);
    return true;
}

}  // namespace bf::mod
