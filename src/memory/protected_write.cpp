// Code writes under a temporary protection change.
#include <cstring>

#include <windows.h>

#include "memory/memory.h"

namespace bf::mod {

bool make_code_writable(void* address, std::size_t length, std::uint32_t& old_protection) {
    DWORD old = 0;
    if (!VirtualProtect(address, length, PAGE_EXECUTE_READWRITE, &old)) return false;
    old_protection = old;
    return true;
}

void put_protection_back(void* address, std::size_t length, std::uint32_t old_protection) {
    DWORD ignored = 0;
    VirtualProtect(address, length, old_protection, &ignored);
    FlushInstructionCache(GetCurrentProcess(), address, length);
}

bool write_code(void* address, const void* bytes, std::size_t length) {
    return write_protected(address, length, [&] { std::memcpy(address, bytes, length); });
}

}  // namespace bf::mod
