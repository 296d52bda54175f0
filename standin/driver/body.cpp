// body new [COUNT] and body free N: vehicle bodies of the session, built and torn down by the game's
// own set-up and teardown. Bodies are numbered from 1 in the order they are built.
#include "body_operations.h"

namespace standin {

namespace {

constexpr std::uint64_t most_bodies_at_once = 100000;
constexpr char body_usage[] = "usage: body new [COUNT] | body free N (COUNT 1 to 100000)";

std::uint32_t new_body(driver_state& state) {
    auto body = std::make_unique<vehicle_body>();
    body->object = std::make_unique<game_body>();
    const auto number = static_cast<std::uint32_t>(state.bodies.size() + 1);
    game_body_setup(body->object.get(), number, nullptr, 0);
    state.bodies.push_back(std::move(body));
    return number;
}

}  // namespace

vehicle_body* session_body(driver_state& state, const std::string& word) {
    std::uint64_t number = 0;
    if (!parse_decimal(word, number) || number == 0 || number > state.bodies.size()) return nullptr;
    return state.bodies[number - 1].get();
}

void body_command(driver_state& state, const std::string& args) {
    const std::vector<std::string> words = split_words(args);
    if (!words.empty() && words[0] == "new" && words.size() <= 2) {
        std::uint64_t count = 1;
        if (words.size() == 2 && (!parse_decimal(words[1], count) || count == 0 || count > most_bodies_at_once)) {
            emit_error(body_usage);
            return;
        }
        const std::uint32_t first = new_body(state);
        std::uint32_t last = first;
        for (std::uint64_t i = 1; i < count; ++i) last = new_body(state);
        emit("body " + std::to_string(first) + (count > 1 ? " to " + std::to_string(last) : ""));
        return;
    }
    if (words.size() == 2 && words[0] == "free") {
        std::uint64_t number = 0;
        if (!parse_decimal(words[1], number)) {
            emit_error(body_usage);
            return;
        }
        vehicle_body* body = session_body(state, words[1]);
        if (!body) {
            emit_error("no body " + words[1]);
            return;
        }
        // The game lets go of its nodes first; the records it pointed at go with the body.
        game_body_teardown(body->object.get(), 0, 0, 0);
        state.bodies[number - 1].reset();
        emit("body " + std::to_string(number) + " freed");
        return;
    }
    emit_error(body_usage);
}

}  // namespace standin
