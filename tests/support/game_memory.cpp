/*
 * Builds a block of memory that stands for the game's image, with one chunk that refuses writes,
 * and redirects this process's log. The chunk is one section mapped twice: read-only at its place
 * in the image and writable at an unrelated address. Set-up writes go through the second view,
 * reads through the first. The constructor reports failure only through ready(), so check that
 * before using base(). game_at and log_capture change process-wide state, the game module record
 * and the TMP and TEMP variables.
 */
#include "game_memory.h"

#include <cstring>

#include <windows.h>

#include "game/module.h"
#include "game/module_record.h"
#include "log/log.h"
#include "test_support.h"

namespace bf::test {

namespace {

constexpr std::uintptr_t chunk_size = 0x10000;

std::uintptr_t align_down(std::uintptr_t value) { return value & ~(chunk_size - 1); }
// A multiple of the chunk size stays as it is: 0x10000 gives 0x10000, but 0x10001 gives 0x20000.
std::uintptr_t align_up(std::uintptr_t value) { return align_down(value + chunk_size - 1); }

}  // namespace

game_memory::game_memory(std::uint32_t span, std::uint32_t read_only_rva) {
    // Find free address space, then lay the pieces into it.
    const std::uintptr_t room = span + 4 * chunk_size;
    void* probe = VirtualAlloc(nullptr, room, MEM_RESERVE, PAGE_NOACCESS);
    if (probe == nullptr) return;
    // The probe only finds an address. It must be released, since the pieces are reserved there
    // one by one.
    VirtualFree(probe, 0, MEM_RELEASE);
    const auto start = reinterpret_cast<std::uintptr_t>(probe);
    // The chunk is placed first and the base follows from it, so the base itself need not be
    // aligned. With start 0x10000000 and read_only_rva 0x12345, chunk_ is 0x10030000, base_
    // 0x1001DCBB and low 0x10010000.
    chunk_ = align_up(start + chunk_size + read_only_rva);
    base_ = chunk_ - read_only_rva;
    const std::uintptr_t low = align_down(base_);
    const std::uintptr_t high = align_up(base_ + span);

    auto commit = [&](std::uintptr_t from, std::uintptr_t to) {
        // Nothing lies below the chunk when read_only_rva is 0, and nothing above it when the span
        // ends inside it.
        if (from >= to) return true;
        void* block = VirtualAlloc(reinterpret_cast<void*>(from), to - from, MEM_RESERVE | MEM_COMMIT,
                                   PAGE_EXECUTE_READWRITE);
        if (block == nullptr) return false;
        blocks_.push_back(block);
        return true;
    };
    section_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, chunk_size, nullptr);
    if (section_ == nullptr) return;
    chunk_alias_ = static_cast<std::uint8_t*>(MapViewOfFile(section_, FILE_MAP_WRITE, 0, 0, chunk_size));
    if (chunk_alias_ == nullptr || !commit(low, chunk_) || !commit(chunk_ + chunk_size, high)) return;
    void* view = MapViewOfFileEx(section_, FILE_MAP_READ, 0, 0, chunk_size, reinterpret_cast<void*>(chunk_));
    if (view != reinterpret_cast<void*>(chunk_)) return;
    // The fill has to use the alias, because a write through the view at chunk_ would fault.
    std::memset(chunk_alias_, 0xCC, chunk_size);
    for (void* block : blocks_) {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(block, &info, sizeof info)) std::memset(block, 0xCC, info.RegionSize);
    }
    ready_ = true;
}

game_memory::~game_memory() {
    if (chunk_ != 0) UnmapViewOfFile(reinterpret_cast<void*>(chunk_));
    if (chunk_alias_ != nullptr) UnmapViewOfFile(chunk_alias_);
    if (section_ != nullptr) CloseHandle(section_);
    for (void* block : blocks_) VirtualFree(block, 0, MEM_RELEASE);
}

const std::uint8_t* game_memory::seen(std::uint32_t rva) const {
    return reinterpret_cast<const std::uint8_t*>(base_ + rva);
}

// Addresses inside the chunk are moved to the alias at the same offset; all others are writable
// where they are.
std::uint8_t* game_memory::writable(std::uint32_t rva) const {
    const std::uintptr_t at = base_ + rva;
    if (at >= chunk_ && at < chunk_ + chunk_size) return chunk_alias_ + (at - chunk_);
    return reinterpret_cast<std::uint8_t*>(at);
}

void game_memory::put(std::uint32_t rva, const std::vector<std::uint8_t>& bytes) {
    // Each byte is translated by itself, since a range that crosses the chunk's edge is not
    // contiguous in writable memory.
    for (std::size_t i = 0; i < bytes.size(); ++i) *writable(rva + static_cast<std::uint32_t>(i)) = bytes[i];
}

std::vector<std::uint8_t> game_memory::get(std::uint32_t rva, std::size_t length) const {
    return std::vector<std::uint8_t>(seen(rva), seen(rva) + length);
}

game_at::game_at(void* base) : saved_(bf::game::game_module()) { bf::game::set_game_module({base, false}); }

game_at::~game_at() { bf::game::set_game_module(saved_); }

namespace {

// The process's own temporary folder, as it was before the first capture moved it.
const std::wstring& first_temp_folder() {
    static const std::wstring folder = [] {
        wchar_t path[MAX_PATH + 1];
        const DWORD n = GetTempPathW(MAX_PATH + 1, path);
        return std::wstring(path, n <= MAX_PATH ? n : 0);
    }();
    return folder;
}

std::wstring fresh_log_folder() {
    // Each capture's folder lies beside the others, not inside the previous one.
    SetEnvironmentVariableW(L"TMP", first_temp_folder().c_str());
    SetEnvironmentVariableW(L"TEMP", first_temp_folder().c_str());
    return fresh_temp_dir(L"editor_log");
}

}  // namespace

// folder_ is made before the body runs, so TMP can then point at it.
log_capture::log_capture() : folder_(fresh_log_folder()) {
    // GetTempPathW, and with it the log file, follows TMP.
    SetEnvironmentVariableW(L"TMP", folder_.c_str());
    SetEnvironmentVariableW(L"TEMP", folder_.c_str());
}

// Reads the whole log on every call, so earlier messages come back too.
std::vector<std::string> log_capture::lines() const {
    std::vector<std::string> messages;
    for (const std::string& line : split_lines(read_file(widen(bf::log::log_path())))) {
        // Drop the time stamp ("hh:mm:ss ").
        messages.push_back(line.size() > 9 ? line.substr(9) : line);
    }
    return messages;
}

}  // namespace bf::test
