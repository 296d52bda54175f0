// The vehicle build commands: the game's face pairing of a vehicle with a given number of faces
// that find no partner, run on game threads with a time limit.
#include <cmath>
#include <memory>

#include "driver.h"
#include "face_vehicle.h"

namespace standin {

namespace {

constexpr std::uint64_t most_faces = 1000000;
constexpr std::uint64_t longest_limit_ms = 600000;

struct face_count {
    std::uint32_t faces = 0, unpaired = 0;
    char lone = 'u';  // the letter of the faces without a partner
};

// FACES UNPAIRED: the paired faces come in pairs.
bool parse_faces(const std::string& faces, const std::string& unpaired, face_count& count) {
    std::uint64_t f = 0, u = 0;
    if (!parse_decimal(faces, f) || !parse_decimal(unpaired, u) || f == 0 || f > most_faces || u > f ||
        (f - u) % 2 != 0)
        return false;
    count.faces = static_cast<std::uint32_t>(f);
    count.unpaired = static_cast<std::uint32_t>(u);
    return true;
}

// An optional last word: the letter of the faces without a partner (u l e, and x in the first pass).
bool parse_lone(std::vector<std::string>& words, std::size_t fixed, bool second_pass, face_count& count) {
    if (words.size() != fixed + 1) return words.size() == fixed;
    const std::string letter = words.back();
    words.pop_back();
    if (letter.size() != 1 || std::string(second_pass ? "ule" : "ulex").find(letter[0]) == std::string::npos)
        return false;
    count.lone = letter[0];
    return true;
}

bool parse_limit(const std::string& text, std::uint32_t& ms) {
    std::uint64_t value = 0;
    if (!parse_decimal(text, value) || value == 0 || value > longest_limit_ms) return false;
    ms = static_cast<std::uint32_t>(value);
    return true;
}

std::string outcome(bool finished, double ms, std::uint32_t limit_ms) {
    return finished ? "finished in " + std::to_string(std::llround(ms)) + " ms"
                    : "hung after " + std::to_string(limit_ms) + " ms";
}

// One build of `faces`, `unpaired` of them without a partner, on one game thread.
void build_one(const std::string& name, std::vector<std::string> words, bool unpaired_in_second_pass,
               std::uint32_t yield_every) {
    face_count count;
    std::uint32_t limit = 0;
    if (!parse_lone(words, 3, unpaired_in_second_pass, count) || !parse_faces(words[0], words[1], count) ||
        !parse_limit(words[2], limit)) {
        emit_error("usage: " + name +
                   " FACES UNPAIRED TIMEOUT_MS [u|l|e|x] (1 to 1000000 faces, FACES - UNPAIRED even; 1 to 600000 ms)");
        return;
    }
    vehicle v(plan_faces(count.faces, count.unpaired, unpaired_in_second_pass, count.lone), yield_every);
    double ms = 0;
    const bool finished = run_builds({&v}, limit, ms) == 1;
    emit(name + " " + words[0] + " " + words[1] + " " + outcome(finished, ms, limit));
}

// The build of build-start: its vehicle, its time limit and the driver thread that runs it
// (waits for it, stops it at the limit); build-join waits for that thread.
struct background_build {
    std::unique_ptr<vehicle> v;
    std::string head;  // "FACES UNPAIRED"
    std::uint32_t limit = 0;
    HANDLE runner = nullptr;
    bool finished = false;
    double ms = 0;
};
background_build background;

DWORD WINAPI run_background(void*) {
    background.finished = run_builds({background.v.get()}, background.limit, background.ms, background_worker) == 1;
    return 0;
}

}  // namespace

void build_command(driver_state&, const std::string& args) { build_one("build", split_words(args), false, 0); }

void build_second_command(driver_state&, const std::string& args) {
    build_one("build-second", split_words(args), true, 0);
}

// build-yielding EVERY FACES UNPAIRED TIMEOUT_MS: the first pass gives way every EVERY-th call.
void build_yielding_command(driver_state&, const std::string& args) {
    std::vector<std::string> words = split_words(args);
    std::uint64_t every = 0;
    if (words.empty() || !parse_decimal(words[0], every) || every == 0 || every > 0xffffffffu) {
        emit_error("usage: build-yielding EVERY FACES UNPAIRED TIMEOUT_MS [u|l|e|x] (EVERY from 1)");
        return;
    }
    const std::string head = "build-yielding " + words[0];
    words.erase(words.begin());
    build_one(head, words, false, static_cast<std::uint32_t>(every));
}

// builds THREADS FACES UNPAIRED TIMEOUT_MS: that many such builds at once, one a thread.
void builds_command(driver_state&, const std::string& args) {
    std::vector<std::string> words = split_words(args);
    std::uint64_t threads = 0;
    face_count count;
    std::uint32_t limit = 0;
    if (!parse_lone(words, 4, false, count) || !parse_decimal(words[0], threads) || threads == 0 ||
        threads > most_builds || !parse_faces(words[1], words[2], count) || !parse_limit(words[3], limit)) {
        emit_error("usage: builds THREADS FACES UNPAIRED TIMEOUT_MS [u|l|e|x] (1 to 16 threads)");
        return;
    }
    std::vector<std::unique_ptr<vehicle>> vehicles;
    std::vector<vehicle*> builds;
    for (std::uint64_t i = 0; i < threads; ++i) {
        vehicles.push_back(std::make_unique<vehicle>(plan_faces(count.faces, count.unpaired, false, count.lone)));
        builds.push_back(vehicles.back().get());
    }
    double ms = 0;
    const std::size_t finished = run_builds(builds, limit, ms);
    emit("builds " + words[0] + " " + words[1] + " " + words[2] + ": " + std::to_string(finished) + " finished, " +
         std::to_string(threads - finished) + " hung");
}

// build-lists TIMEOUT_MS LIST...: one build whose first queue holds the given lists; the result
// shows each list after the build.
void build_lists_command(driver_state&, const std::string& args) {
    const std::vector<std::string> words = split_words(args);
    std::uint32_t limit = 0;
    bool ok = words.size() >= 2 && parse_limit(words[0], limit);
    std::vector<list_plan> plan;
    std::string lists;
    for (std::size_t i = 1; ok && i < words.size(); ++i) {
        ok = valid_list(words[i]);
        plan.push_back({false, words[i]});
        lists += " " + words[i];
    }
    if (!ok) {
        emit_error("usage: build-lists TIMEOUT_MS LIST... (a list: letters p u l e x)");
        return;
    }
    vehicle v(plan);
    double ms = 0;
    const bool finished = run_builds({&v}, limit, ms) == 1;
    emit("build-lists" + lists + " " + outcome(finished, ms, limit) + ": " + v.list_states() + ", " +
         std::to_string(v.released()) + " released");
}

// build-time ROUNDS FACES: builds without a face that lacks its partner, one after the other; the
// time the game's code took, all rounds together.
void build_time_command(driver_state&, const std::string& args) {
    const std::vector<std::string> words = split_words(args);
    std::uint64_t rounds = 0;
    face_count count;
    if (words.size() != 2 || !parse_decimal(words[0], rounds) || rounds == 0 || rounds > 10000 ||
        !parse_faces(words[1], "0", count)) {
        emit_error("usage: build-time ROUNDS FACES (1 to 10000 rounds, an even number of faces)");
        return;
    }
    double total = 0;
    for (std::uint64_t r = 0; r < rounds; ++r) {
        vehicle v(plan_faces(count.faces, 0, false, 'u'));
        double ms = 0;
        if (run_builds({&v}, longest_limit_ms, ms) != 1) {
            emit_error("build-time: a build did not finish");
            return;
        }
        total += ms;
    }
    emit("build-time " + words[0] + " " + words[1] + ": " + std::to_string(std::llround(total * 1000.0)) + " us");
}

// build-start FACES UNPAIRED TIMEOUT_MS [K]: the build of `build` on a game thread of its own
// while the script goes on, so that the game is inside its face pairing across later commands.
void build_start_command(driver_state&, const std::string& args) {
    std::vector<std::string> words = split_words(args);
    face_count count;
    std::uint32_t limit = 0;
    if (!parse_lone(words, 3, false, count) || !parse_faces(words[0], words[1], count) || !parse_limit(words[2], limit)) {
        emit_error("usage: build-start FACES UNPAIRED TIMEOUT_MS [u|l|e|x] (as build)");
        return;
    }
    if (background.runner) {
        emit_error("build-start: a build is already running (build-join first)");
        return;
    }
    background.v = std::make_unique<vehicle>(plan_faces(count.faces, count.unpaired, false, count.lone));
    background.head = words[0] + " " + words[1];
    background.limit = limit;
    background.runner = CreateThread(nullptr, 0, run_background, nullptr, 0, nullptr);
    if (!background.runner) {
        emit_error("build-start: the build could not be started");
        return;
    }
    emit("build-start " + background.head + " started");
}

// build-join: waits for the build of build-start and prints its outcome.
void build_join_command(driver_state&, const std::string& args) {
    if (!args.empty()) {
        emit_error("usage: build-join");
        return;
    }
    if (!background.runner) {
        emit_error("build-join: no build started");
        return;
    }
    WaitForSingleObject(background.runner, INFINITE);
    CloseHandle(background.runner);
    background.runner = nullptr;
    background.v.reset();
    emit("build-join " + background.head + " " + outcome(background.finished, background.ms, background.limit));
}

}  // namespace standin
