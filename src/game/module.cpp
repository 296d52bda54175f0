// The game module view and the lookups built on it: RVA resolution and function starts.
#include "game/module.h"
#include "game/module_record.h"

#include <windows.h>

#include <atomic>
#include <optional>

#include "game/translation.h"
#include "log/log.h"
#include "memory/memory.h"

namespace bf::game {

namespace {

// Written by the verification on the start thread before the mod body starts; the lookups read
// it without a lock. At namespace scope, not a function-local static (see base/compat.h);
// destroyed only after the detach clean-up, and when the process ends its other threads are gone
// by then.
game_module_record view;

game_module_record& record() { return view; }

std::atomic<std::uint32_t> changed_places{0};

}  // namespace

void note_changed_place(std::uint32_t rva, const char* feature) {
    changed_places.fetch_add(1, std::memory_order_relaxed);
    log::mod_log("  another mod has changed the game's code at %x - the %s is left to it", rva, feature);
}

std::uint32_t changed_places_noted() { return changed_places.load(std::memory_order_relaxed); }

game_module_record game_module() { return record(); }

void set_game_module(const game_module_record& view) { record() = view; }

void* game_base() { return record().lookup_base; }

void* game_address(std::uint32_t rva) {
    const game_module_record& module = record();
    auto* base = static_cast<unsigned char*>(module.lookup_base);
    if (base == nullptr) return nullptr;
    if (!module.translate || rva == 0) return base + rva;
    std::optional<std::uint32_t> server_rva = translate_rva(rva);
    if (!server_rva || *server_rva == 0) return nullptr;
    return base + *server_rva;
}

bool is_function_start(const void* address) {
    auto* base = static_cast<const unsigned char*>(record().lookup_base);
    auto* at = static_cast<const unsigned char*>(address);
    if (base == nullptr || at < base) return false;

    DWORD64 image_base = 0;
    PRUNTIME_FUNCTION entry =
        RtlLookupFunctionEntry(reinterpret_cast<DWORD64>(address), &image_base, nullptr);
    if (entry != nullptr) return reinterpret_cast<DWORD64>(address) == image_base + entry->BeginAddress;

    // Leaf functions carry no unwind data; the compiler pads between functions with int3.
    if (!memory::memory_readable(at - 1, 2)) return false;
    return at[-1] == 0xCC && at[0] != 0xCC;
}

}  // namespace bf::game
