// busy THREADS MS: game threads run the game's busy work for a while; the result names the game
// function that took most of their time.
#include "driver.h"
#include "workload.h"

namespace standin {

constexpr std::uint64_t busy_thread_limit = 64;
constexpr std::uint64_t busy_ms_limit = 600000;

void busy_command(driver_state&, const std::string& args) {
    const std::vector<std::string> words = split_words(args);
    std::uint64_t threads = 0, ms = 0;
    if (words.size() != 2 || !parse_decimal(words[0], threads) || threads == 0 || threads > busy_thread_limit ||
        !parse_decimal(words[1], ms) || ms == 0 || ms > busy_ms_limit) {
        emit_error("usage: busy THREADS MS (1 to 64 threads, 1 to 600000 ms)");
        return;
    }
    const workload_result result = run_workload(static_cast<std::uint32_t>(threads), static_cast<std::uint32_t>(ms));
    if (!result.ran) {
        emit_error("busy: a game thread could not be started");
        return;
    }
    const void* most = result.heavy_ticks >= result.light_ticks ? reinterpret_cast<const void*>(game_busy_heavy)
                                                                : reinterpret_cast<const void*>(game_busy_light);
    emit("busy " + std::to_string(threads) + " " + std::to_string(ms) + " done " + hex_rva(client_rva_of(most)));
}

}  // namespace standin
