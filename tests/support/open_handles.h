// The number of handles this process holds, found by asking after each handle value: the
// system's own count (GetProcessHandleCount) reads 0 under Wine. Header only, so that test mods
// can use it too.
#pragma once
#include <cstddef>
#include <cstdint>

#include <windows.h>

namespace bf::test {

inline std::size_t open_handles() {
    std::size_t open = 0;
    DWORD flags = 0;
    // Handle values are multiples of 4, the lowest free one given first; a test process holds far
    // fewer than 2047.
    for (std::uintptr_t value = 4; value < 0x2000; value += 4)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++open;
    return open;
}

}  // namespace bf::test
