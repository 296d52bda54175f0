// The stand-in's loader and scenario driver: shared state, output and helpers of the commands.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "vehicle.h"

namespace standin {

// The loader's view of one mod: its module and the exports it talks through.
struct loaded_mod {
    HMODULE module = nullptr;
    std::string name;  // copied at load: the module's own text goes away with the unload
    std::wstring file_name;  // the DLL's file name as loaded, without its folder
    const char* (*name_export)() = nullptr;
    std::int32_t (*status_export)(void*, std::uint32_t) = nullptr;
    void* (*service_export)(const char*, std::uint32_t, std::uint32_t*) = nullptr;
    std::int32_t (*shutdown_export)() = nullptr;
};

struct driver_state {
    std::vector<loaded_mod> mods;
    bool any_mod_loaded = false;  // once set, game bytes may no longer be poked
    std::vector<std::unique_ptr<vehicle_body>> bodies;  // body N at N - 1; null once freed
};

// A command's handler gets the text after the command word, trimmed, and prints its result lines.
using command_handler = void (*)(driver_state& state, const std::string& args);
struct command {
    const char* name;
    command_handler handler;
};
extern const command commands[];
extern const std::size_t command_count;

// One result line on standard output, flushed at once.
void emit(const std::string& line);
void emit_error(const std::string& what);  // "error: " + what

std::vector<std::string> split_words(const std::string& text);
// Hexadecimal (an optional 0x is accepted) or decimal numbers; false on anything else.
bool parse_hex(const std::string& text, std::uint64_t& value);
bool parse_decimal(const std::string& text, std::uint64_t& value);
// Decimal with an optional minus sign, -2147483647 to 2147483647.
bool parse_signed(const std::string& text, std::int32_t& value);
std::string hex_rva(std::uint32_t rva);
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);

// The game bytes at a client RVA (translated on the server), when count bytes are committed
// there inside the game image; otherwise null and why.
unsigned char* game_bytes(std::uint32_t client_rva, std::size_t count, std::string& why);
// The client RVA of a place in this executable's own game image (translated back on the server).
std::uint32_t client_rva_of(const void* address);

// The index in state.mods of the one loaded mod that name names: its DLL's file name (without
// regard to case) or else its bfmod name, which two copies of one mod share. When it names none
// or more than one, prints the error for the command and gives state.mods.size().
std::size_t named_mod(const driver_state& state, const std::string& command, const std::string& name);

// The mod's status record as the loader sees it: level and text.
bool read_mod_status(const loaded_mod& mod, std::int32_t& level, std::string& text);

}  // namespace standin
