// The runtime state of this module, made by the entry worker and read by the exports and the shutdown.
#pragma once
#include <atomic>
#include <cstdint>

#include <windows.h>

namespace bf::mod {

struct runtime_state {
    const char* name = "";
    HMODULE module = nullptr;
    HANDLE stop_event = nullptr;    // manual reset; only the shutdown signals it; never closed
    HANDLE start_thread = nullptr;  // never closed
    // Written with an atomic exchange, read with plain loads.
    std::atomic<std::uint8_t> mod_started{0};
    std::atomic<std::uint8_t> mapping_matched{0};
    std::atomic<std::uint8_t> shutdown_done{0};
};

runtime_state& runtime();

}  // namespace bf::mod
