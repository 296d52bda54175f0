// find_counter.dll: a small mod of the Brinefold Mods family. It puts a detour on one game
// function, the editor's part_find, counts its calls and reports them; its stop takes the detour
// out again.
//
// Optional settings, %LOCALAPPDATA%\Quillon\mods\find_counter\settings.ini:
//   [find_counter]
//   report_ms = 0   ; above 0, the start stays in a loop and logs the count every report_ms
//                   ; milliseconds when it changed, until the loader shuts the mod down
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "bfmod.h"

// This mod checks the bytes of the one place it hooks before it touches it, so it may run on a
// game build other than the one of the runtime's mapping: the export bfmod_any_game asks the
// runtime to start it there too (the runtime only looks for the symbol, it never calls it). A mod
// that relies on the mapping leaves it out, and is then not started on another build.
extern "C" __declspec(dllexport) void bfmod_any_game() {}

namespace {

// The place this mod hooks, as a client RVA (game_address translates it on the dedicated
// server), and the bytes its detour relies on.
constexpr std::uint32_t part_find_rva = 0x8d3a80;
constexpr char part_find_bytes[] = "53 48 83 ec 40 48 89 d3";

using part_find_fn = void* (*)(void* body, const std::int32_t* cell);

// What the game's threads reach. The hook engine writes the trampoline slot when detours on the
// same place come and go, so it lives as long as the detour.
std::atomic<std::uint64_t> calls{0};
void* part_find_original = nullptr;
void* hooked_place = nullptr;  // while the detour is in place

// On game threads: count, then the game's own code. Nothing is allocated here.
void* counted_part_find(void* body, const std::int32_t* cell) {
    calls.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<part_find_fn>(part_find_original)(body, cell);
}

unsigned long long calls_so_far() { return calls.load(std::memory_order_relaxed); }

std::uint32_t report_interval_ms() {
    wchar_t folder[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 0;
    const std::wstring settings = std::wstring(folder, n) + L"\\Quillon\\mods\\find_counter\\settings.ini";
    return GetPrivateProfileIntW(L"find_counter", L"report_ms", 0, settings.c_str());
}

// The place, when it holds the code this mod was written for; null otherwise.
void* checked_place() {
    void* place = bf::mod::game_address(part_find_rva);
    const auto pattern = bf::mod::parse_signature(part_find_bytes);
    if (!place || !pattern || !bf::mod::memory_readable(place, pattern->bytes.size())) return nullptr;
    return bf::mod::match_signature(*pattern, place, pattern->bytes.size()) ? place : nullptr;
}

}  // namespace

void bf_mod_start() {
    void* place = checked_place();
    if (!place) {
        bf::mod::mod_log("find_counter: part_find (%x) is not the code this mod knows - not hooked", part_find_rva);
        bf::mod::set_status(2, "not started: part_find is not the code this mod knows");
        return;
    }
    const bf::mod::hook_result hooked =
        bf::mod::install_detour(place, reinterpret_cast<void*>(&counted_part_find), &part_find_original);
    if (!hooked.ok()) {
        bf::mod::mod_log("find_counter: part_find (%x) not hooked: %s", part_find_rva, hooked.text());
        bf::mod::set_status(2, "not started: part_find not hooked (%s)", hooked.text());
        return;
    }
    hooked_place = place;
    bf::mod::mod_log("find_counter: counting the calls of part_find (%x)", part_find_rva);

    const std::uint32_t interval = report_interval_ms();
    if (interval == 0) return;
    // The shutdown gives this thread 5 s after its stop event: the loop ends as soon as
    // bf::mod::sleep says that the runtime is stopping.
    unsigned long long reported = 0;
    while (bf::mod::sleep(interval)) {
        const unsigned long long now = calls_so_far();
        if (now != reported) bf::mod::mod_log("find_counter: part_find calls so far: %llu", now);
        reported = now;
    }
    bf::mod::mod_log("find_counter: report loop ended");
}

void bf_mod_stop() {
    if (!hooked_place) return;
    const bf::mod::hook_result removed =
        bf::mod::remove_detour(hooked_place, reinterpret_cast<void*>(&counted_part_find));
    if (!removed.ok()) {
        // The shutdown's removal of every hook, right after this, tries again.
        bf::mod::mod_log("find_counter: the detour of part_find stays: %s", removed.text());
        return;
    }
    hooked_place = nullptr;
    bf::mod::mod_log("find_counter: detour removed after %llu calls of part_find", calls_so_far());
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    return bf::mod::entry_worker(module, reason, "find_counter");
}
