// The runtime state of this module, made by the entry worker and read by the exports and the shutdown.
#pragma once
#include <atomic>
#include <cstdint>

#include <windows.h>

namespace bf::runtime {

struct runtime_state {
    const char* name = "";
    HMODULE module = nullptr;
    // Both closed when the module is freed; a process that ends keeps them to the end.
    HANDLE stop_event = nullptr;    // manual reset; only the shutdown signals it
    HANDLE start_thread = nullptr;
    // Written with an atomic exchange, read with plain loads.
    std::atomic<std::uint8_t> mod_started{0};
    std::atomic<std::uint8_t> mapping_matched{0};
    std::atomic<std::uint8_t> shutdown_done{0};
    // 1 while the module holds the extra reference taken at load: a loader that frees the module
    // without the shutdown leaves the mod loaded and working until the process ends, never the
    // game patched with the mod gone. The shutdown gives the reference back.
    std::atomic<std::uint8_t> pinned{0};
};

runtime_state& runtime();

}  // namespace bf::runtime
