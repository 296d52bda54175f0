// Game memory laid out by a test: RVAs 0 to span below a base chosen so that one RVA starts a
// 64 KiB chunk which the game sees through a read-only view of a section. The system refuses to
// make that chunk writable, so a code write there really fails.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/module.h"
#include "game/module_record.h"

namespace bf::test {

class game_memory {
public:
    game_memory(std::uint32_t span, std::uint32_t read_only_rva);
    ~game_memory();
    game_memory(const game_memory&) = delete;
    game_memory& operator=(const game_memory&) = delete;

    bool ready() const { return ready_; }
    void* base() const { return reinterpret_cast<void*>(base_); }
    // What the game sees at rva.
    const std::uint8_t* seen(std::uint32_t rva) const;
    // Writes bytes at rva for the set-up, the read-only chunk included.
    void put(std::uint32_t rva, const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> get(std::uint32_t rva, std::size_t length) const;

private:
    std::uint8_t* writable(std::uint32_t rva) const;

    bool ready_ = false;
    std::uintptr_t base_ = 0;
    std::uintptr_t chunk_ = 0;  // the read-only chunk's address in the game's view
    void* section_ = nullptr;
    std::uint8_t* chunk_alias_ = nullptr;  // a writable view of the same chunk
    std::vector<void*> blocks_;
};

// Points the game module view at a base for one scope and puts the old view back.
class game_at {
public:
    explicit game_at(void* base);
    ~game_at();

private:
    bf::game::game_module_record saved_;
};

// Sends the log of this process into a fresh folder; lines() reads what was logged since.
class log_capture {
public:
    log_capture();
    std::vector<std::string> lines() const;

private:
    std::wstring folder_;
};

}  // namespace bf::test
