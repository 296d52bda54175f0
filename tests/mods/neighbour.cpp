// neighbour.dll: a test mod of the family, built on the public headers alone, that hooks game
// places as another mod would. It starts on any host. Its hooks come from the process
// environment: NEIGHBOUR_HOOKS_<STEM>, STEM being its own file name without ".dll" in capitals
// (so that copies neighbour2.dll, neighbour3.dll can differ), else NEIGHBOUR_HOOKS; a
// comma-separated list of client RVAs in hex (translated on the server):
//   callback:RVA        an entry callback that counts its calls
//   detour:RVA          a pass-through detour that counts its calls and calls the game's code
//                       through its trampoline (neighbour_thunks.S)
//   bare:RVA            the same detour without the count: what a pass-through detour alone
//                       costs, for the benchmarks
//   storm:RVA/RVA/...   a thread of the mod that installs and removes a pass-through detour and
//                       an entry callback on those places, round after round, until the stop
// The start logs "neighbour FILE: hooked LIST", or the failure of an install (and then hooks
// nothing). The stop removes the hooks and logs per item "neighbour FILE: KIND RVA called N"
// ("storm RVA/RVA rounds N failed F" for a storm; nothing for a bare detour). With
// NEIGHBOUR_REPORT_MS above 0 the start stays in a loop and logs each of those lines again
// whenever its count changed, every that many milliseconds, so that a session that does not shut
// the mod down still sees the counts.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bfmod.h"

extern "C" __declspec(dllexport) void bfmod_any_game() {}

extern "C" {
void neighbour_thunk_0();
void neighbour_thunk_1();
void neighbour_thunk_2();
void neighbour_thunk_3();
void neighbour_thunk_4();
void neighbour_thunk_5();
void neighbour_thunk_6();
void neighbour_thunk_7();
void neighbour_bare_0();
void neighbour_bare_1();
void neighbour_bare_2();
void neighbour_bare_3();
void neighbour_bare_4();
void neighbour_bare_5();
void neighbour_bare_6();
void neighbour_bare_7();
extern std::uint64_t neighbour_thunk_calls[8];
extern void* neighbour_thunk_below[8];
}

namespace {

constexpr std::size_t thunk_slots = 8;
void* const thunks[thunk_slots] = {
    reinterpret_cast<void*>(neighbour_thunk_0), reinterpret_cast<void*>(neighbour_thunk_1),
    reinterpret_cast<void*>(neighbour_thunk_2), reinterpret_cast<void*>(neighbour_thunk_3),
    reinterpret_cast<void*>(neighbour_thunk_4), reinterpret_cast<void*>(neighbour_thunk_5),
    reinterpret_cast<void*>(neighbour_thunk_6), reinterpret_cast<void*>(neighbour_thunk_7),
};
void* const bare_thunks[thunk_slots] = {
    reinterpret_cast<void*>(neighbour_bare_0), reinterpret_cast<void*>(neighbour_bare_1),
    reinterpret_cast<void*>(neighbour_bare_2), reinterpret_cast<void*>(neighbour_bare_3),
    reinterpret_cast<void*>(neighbour_bare_4), reinterpret_cast<void*>(neighbour_bare_5),
    reinterpret_cast<void*>(neighbour_bare_6), reinterpret_cast<void*>(neighbour_bare_7),
};

enum class kind { callback, detour, storm, bare };
const char* const kind_names[] = {"callback", "detour", "storm", "bare"};
constexpr int kinds = 4;

struct place {
    std::uint32_t rva;
    void* target;
    std::size_t slot;  // the thunk of its detour (detour, storm and bare)
};

struct item {
    kind what;
    std::vector<place> places;  // one, but for a storm
    bool hooked = false;
    std::atomic<std::uint64_t> callback_calls{0};
    std::atomic<std::uint64_t> rounds{0}, failed{0};
    std::uint64_t reported = ~std::uint64_t{0};
};

// The items live as long as the module: a callback still running on a game thread after its
// removal may count into its item.
constexpr std::size_t max_items = 16;
item item_table[max_items];
std::size_t item_count = 0;
std::string file_name;

struct item_range {
    item* begin() const { return item_table; }
    item* end() const { return item_table + item_count; }
};
constexpr item_range items;
HANDLE storm_thread = nullptr;

std::string env(const std::string& name) {
    char value[1024] = {};
    const DWORD n = GetEnvironmentVariableA(name.c_str(), value, sizeof value);
    return n && n < sizeof value ? std::string(value, n) : std::string();
}

void counted_entry(std::uint64_t, std::uint64_t user_value) {
    reinterpret_cast<item*>(user_value)->callback_calls.fetch_add(1, std::memory_order_relaxed);
}

std::string places_text(const item& it) {
    std::string text;
    for (const place& p : it.places) {
        char rva[16];
        std::snprintf(rva, sizeof rva, "%x", p.rva);
        if (!text.empty()) text += '/';
        text += rva;
    }
    return text;
}

std::string item_text(const item& it) {
    std::string text = kind_names[static_cast<int>(it.what)];
    text += ':';
    text += places_text(it);
    return text;
}

// "kind:RVA[/RVA...]" into an item, its places translated and given thunk slots; false with the
// reason otherwise.
bool parse_item(const std::string& text, std::size_t& next_slot, item& out, std::string& why) {
    const std::size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    int k = 0;
    while (k < kinds && name != kind_names[k]) ++k;
    if (colon == std::string::npos || k == kinds) {
        why = "not callback:, detour:, bare: or storm:";
        return false;
    }
    out.what = static_cast<kind>(k);
    std::string rest = text.substr(colon + 1);
    while (!rest.empty() || out.places.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string word = rest.substr(0, slash);
        rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
        char* end = nullptr;
        const unsigned long rva = std::strtoul(word.c_str(), &end, 16);
        if (word.empty() || *end != '\0' || (out.what != kind::storm && !out.places.empty())) {
            why = "not one RVA in hex (a storm: RVA/RVA/...)";
            return false;
        }
        place p{static_cast<std::uint32_t>(rva), bf::mod::game_address(static_cast<std::uint32_t>(rva)), 0};
        if (!p.target) {
            why = "no such place in this game";
            return false;
        }
        if (out.what != kind::callback) {
            if (next_slot == thunk_slots) {
                why = "more than 8 detours";
                return false;
            }
            p.slot = next_slot++;
        }
        out.places.push_back(p);
    }
    return true;
}

void* detour_thunk(kind what, std::size_t slot) { return what == kind::bare ? bare_thunks[slot] : thunks[slot]; }

void unhook(item& it) {
    if (!it.hooked) return;
    const place& p = it.places[0];
    if (it.what == kind::detour || it.what == kind::bare)
        (void)bf::mod::remove_detour(p.target, detour_thunk(it.what, p.slot));
    else
        (void)bf::mod::remove_entry_callback(p.target, counted_entry, reinterpret_cast<std::uint64_t>(&it));
    it.hooked = false;
}

DWORD storm_main(void*) {
    do {
        for (item& it : items) {
            if (it.what != kind::storm) continue;
            for (const place& p : it.places) {
                if (bf::mod::install_detour(p.target, thunks[p.slot], &neighbour_thunk_below[p.slot]).ok())
                    (void)bf::mod::remove_detour(p.target, thunks[p.slot]);
                else
                    it.failed.fetch_add(1);
                const auto self = reinterpret_cast<std::uint64_t>(&it);
                if (bf::mod::install_entry_callback(p.target, counted_entry, self).ok())
                    (void)bf::mod::remove_entry_callback(p.target, counted_entry, self);
                else
                    it.failed.fetch_add(1);
            }
            it.rounds.fetch_add(1);
        }
    } while (bf::mod::sleep(1));
    return 0;
}

std::uint64_t count_of(const item& it) {
    if (it.what == kind::callback) return it.callback_calls.load();
    if (it.what == kind::detour) return std::atomic_ref<std::uint64_t>(neighbour_thunk_calls[it.places[0].slot]).load();
    return it.rounds.load();
}

void log_count(item& it) {
    if (it.what == kind::bare) return;  // it counts nothing
    const std::uint64_t count = count_of(it);
    if (count == it.reported) return;
    it.reported = count;
    if (it.what == kind::storm)
        bf::mod::mod_log("neighbour %s: storm %s rounds %llu failed %llu", file_name.c_str(), places_text(it).c_str(),
                         static_cast<unsigned long long>(count), static_cast<unsigned long long>(it.failed.load()));
    else
        bf::mod::mod_log("neighbour %s: %s %s called %llu", file_name.c_str(), kind_names[static_cast<int>(it.what)],
                         places_text(it).c_str(), static_cast<unsigned long long>(count));
}

}  // namespace

void bf_mod_start() {
    HMODULE self = nullptr;
    wchar_t path[MAX_PATH] = {};
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&bf_mod_start), &self);
    GetModuleFileNameW(self, path, MAX_PATH);
    file_name = bf::mod::to_utf8(bf::mod::lower_file_name(path));
    std::string stem = file_name.substr(0, file_name.size() > 4 ? file_name.size() - 4 : file_name.size());
    for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    std::string list = env("NEIGHBOUR_HOOKS_" + stem);
    if (list.empty()) list = env("NEIGHBOUR_HOOKS");

    std::size_t next_slot = 0;
    std::string hooked;
    bool failed = false;
    for (std::size_t at = 0; at < list.size() && !failed;) {
        const std::size_t comma = list.find(',', at);
        const std::string text = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? list.size() : comma + 1;
        if (item_count == max_items) {
            bf::mod::mod_log("neighbour %s: more than %u items", file_name.c_str(), static_cast<unsigned>(max_items));
            failed = true;
            break;
        }
        item* const it = &item_table[item_count++];
        std::string why;
        if (!parse_item(text, next_slot, *it, why)) {
            bf::mod::mod_log("neighbour %s: '%s': %s", file_name.c_str(), text.c_str(), why.c_str());
            failed = true;
            break;
        }
        const place& p = it->places[0];
        bf::mod::hook_result result;
        if (it->what == kind::detour || it->what == kind::bare)
            result = bf::mod::install_detour(p.target, detour_thunk(it->what, p.slot), &neighbour_thunk_below[p.slot]);
        else if (it->what == kind::callback)
            result = bf::mod::install_entry_callback(p.target, counted_entry, reinterpret_cast<std::uint64_t>(it));
        if (!result.ok()) {
            bf::mod::mod_log("neighbour %s: %s not hooked (%s)", file_name.c_str(), item_text(*it).c_str(),
                             result.text());
            failed = true;
            break;
        }
        it->hooked = it->what != kind::storm;
        if (!hooked.empty()) hooked += ',';
        hooked += item_text(*it);
    }
    if (failed) {
        for (item& it : items) unhook(it);
        item_count = 0;
        return;
    }
    for (const item& it : items)
        if (it.what == kind::storm) {
            storm_thread = bf::mod::start_mod_thread(storm_main, nullptr);
            break;
        }
    bf::mod::mod_log("neighbour %s: hooked %s", file_name.c_str(), hooked.empty() ? "nothing" : hooked.c_str());

    const int report_ms = std::atoi(env("NEIGHBOUR_REPORT_MS").c_str());
    if (report_ms <= 0) return;
    while (bf::mod::sleep(static_cast<std::uint32_t>(report_ms)))
        for (item& it : items) log_count(it);
}

void bf_mod_stop() {
    if (storm_thread) {
        WaitForSingleObject(storm_thread, INFINITE);
        CloseHandle(storm_thread);
        storm_thread = nullptr;
    }
    for (item& it : items) unhook(it);
    for (item& it : items) {
        it.reported = ~std::uint64_t{0};
        log_count(it);
    }
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    return bf::mod::entry_worker(module, reason, "neighbour");
}
