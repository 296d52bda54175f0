// The number of handles this process holds, found by asking after each handle value: the
// system's own count (GetProcessHandleCount) reads 0 under Wine, and its system-wide handle list
// is costly there (the server walks every process's table for it, and under a loaded run it has
// died in that walk). Header only, so that test mods and the stand-in's driver can use it too.
#pragma once
#include <cstddef>
#include <cstdint>

#include <windows.h>

namespace bf::test {

inline std::size_t open_handles() {
    // Handle values are multiples of 4, and the system gives the lowest free one first, so the
    // open ones lie close together from the bottom up: after this many unused values in a row
    // there is none above (a process would have to close more than 1024 handles below one it
    // keeps). Each question is one call to Wine's server, about 12 us.
    constexpr std::size_t unused_run_end = 1024;
    std::size_t open = 0;
    std::size_t unused = 0;
    DWORD flags = 0;
    for (std::uintptr_t value = 4; unused < unused_run_end; value += 4) {
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++open;
            unused = 0;
        } else {
            ++unused;
        }
    }
    return open;
}

}  // namespace bf::test
