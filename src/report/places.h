// The game's code places of the log: which build a process ran, told by where its places lie, and
// the mapping's named entry that holds a place or lies nearest below it.
#pragma once
#include <cstdint>
#include <string>

namespace bf::report {

enum class game_build : std::uint8_t { unknown, client, server };

// A client and a dedicated server lay the same code out at different RVAs. The translation table
// holds the stretches that both builds have: a place of the client lies in the client's side of
// them, a server place in the server's side, and a place of the other build only now and then.
// Each place adds its weight (samples, calls) to the builds whose side holds it.
struct build_evidence {
    std::uint64_t client = 0;
    std::uint64_t server = 0;
    std::uint64_t total = 0;  // every place's weight

    void add(std::uint32_t rva, std::uint64_t weight);
    void add(const build_evidence& other);
    // The build that holds more of the weight; unknown when neither does.
    [[nodiscard]] game_build verdict() const;
};

// The mapping's entry for a place of the given build (the client's entries when unknown).
struct place_name {
    bool found = false;         // false: no named entry at or below the place
    bool inside = false;        // the place lies within the entry's length
    std::string name;           // the entry's name; names that the game binds to one function joined by " / "
    std::uint32_t entry_rva = 0;
    std::uint32_t distance = 0; // from the entry's start
};
[[nodiscard]] place_name name_place(std::uint32_t rva, game_build build);

}  // namespace bf::report
