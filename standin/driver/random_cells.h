// Cells drawn at random for the commands that place many parts: the same sequence for a seed,
// each cell drawn once.
#pragma once
#include <cstdint>
#include <unordered_set>

namespace standin {

// A fixed sequence of random cells within +-reach (at most 511 on each axis), none drawn twice.
class random_cells {
public:
    random_cells(std::uint64_t seed, std::int32_t reach) : state_(seed), reach_(reach) {}

    // The next cell not drawn before.
    void next(std::int32_t (&cell)[3]) {
        do {
            for (std::int32_t& v : cell)
                v = static_cast<std::int32_t>(next_random() % static_cast<std::uint64_t>(2 * reach_ + 1)) - reach_;
        } while (!drawn_.insert(key(cell)).second);
    }

    // Cells drawn so far may be drawn again (the sequence goes on).
    void forget_drawn() { drawn_.clear(); }

private:
    std::uint64_t next_random() {  // xorshift64
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    static std::uint64_t key(const std::int32_t (&cell)[3]) {
        const auto axis = [](std::int32_t v) { return static_cast<std::uint64_t>(v + 512); };
        return axis(cell[0]) << 20 | axis(cell[1]) << 10 | axis(cell[2]);
    }

    std::uint64_t state_;
    std::int32_t reach_;
    std::unordered_set<std::uint64_t> drawn_;
};

}  // namespace standin
