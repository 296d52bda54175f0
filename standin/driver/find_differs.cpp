// find-differs SIZE: from now on the game's find answers null for a cube of SIZE cells (0: never),
// so that it differs from a plain descent at that one size.
#include "driver.h"

namespace standin {

void find_differs_command(driver_state&, const std::string& args) {
    std::uint64_t size = 0;
    if (!parse_decimal(args, size) || size > 0x40000000u) {
        emit_error("usage: find-differs SIZE (cells per axis, 0 to 1073741824; 0: the find never differs)");
        return;
    }
    // Finds on other threads may read the word at any moment.
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&game_find_odd_size), static_cast<LONG>(size));
    emit("find-differs " + std::to_string(size));
}

}  // namespace standin
