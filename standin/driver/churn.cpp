// churn THREADS BODIES PARTS: THREADS threads at once each build BODIES bodies, place PARTS parts on
// each at distinct random cells within +-511 (a part the game does not place is not expected
// later), find them, take every other placed one out again, find all placed ones again (through
// the game's batch find) and tear their bodies down. Every answer that differs from what the
// thread placed and took out counts as wrong.

#include "driver.h"
#include "random_cells.h"

namespace standin {

namespace {

// Stresses the game's part lookup from several threads at once and checks its answers against a
// private record of what should be there. The command validates its arguments, creates the threads
// suspended, releases them together, then waits for each and adds up its counters. A thread works
// only on its own bodies, parts and churn_work, so the counters need no lock; what the threads
// share is the game's code. Within a thread the phases must keep their order, since each relies on
// the part states left by the one before.
constexpr std::uint64_t most_threads = 64;
// Bounds BODIES x PARTS, not PARTS alone: 1000 x 1000 is accepted, 1000 x 1001 refused.
constexpr std::uint64_t most_parts_per_thread = 1000000;
constexpr std::int32_t cell_reach = 511;

struct churn_work {
    std::uint32_t index = 0, bodies = 0, parts = 0;
    std::uint64_t placed = 0, found = 0, wrong = 0;
};

// A refused part is skipped by all later checks, while a taken out one is still asked for in the
// batch find, where null is the right answer.
enum part_state : unsigned char { not_placed, placed, taken_out };

DWORD WINAPI churn_thread(void* argument) {
    churn_work& work = *static_cast<churn_work*>(argument);
    // Each thread its own fixed sequence, so that a run gives the same counts every time.
    random_cells drawn(0x9E3779B97F4A7C15ull * (work.index + 1), cell_reach);
    const std::size_t per_body = work.parts;
    std::vector<std::unique_ptr<game_body>> bodies(work.bodies);
    std::vector<part_record> parts(bodies.size() * per_body);
    std::vector<part_state> states(parts.size(), not_placed);
    for (std::size_t b = 0; b < bodies.size(); ++b) {
        bodies[b] = std::make_unique<game_body>();
        game_body_setup(bodies[b].get(), static_cast<std::uint32_t>(b + 1), nullptr, 0);
    }
    for (std::size_t b = 0; b < bodies.size(); ++b) {
        drawn.forget_drawn();
        for (std::size_t k = 0; k < per_body; ++k) {
            part_record& part = parts[b * per_body + k];
            part.id = b * per_body + k + 1;
            drawn.next(part.cell);
            if (game_part_placement(bodies[b].get(), &part) & 0xff) {
                states[b * per_body + k] = placed;
                ++work.placed;
            }
        }
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (states[i] != placed) continue;
        if (game_part_find(bodies[i / per_body].get(), parts[i].cell) == &parts[i])
            ++work.found;
        else
            ++work.wrong;
    }
    bool take = true;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (states[i] != placed) continue;
        if (take) {
            if (game_part_unplace(bodies[i / per_body].get(), parts[i].cell) == &parts[i])
                states[i] = taken_out;
            else
                ++work.wrong;
        }
        take = !take;
    }
    std::vector<std::int32_t> cells;
    std::vector<std::size_t> asked;
    std::vector<void*> items;
    for (std::size_t b = 0; b < bodies.size(); ++b) {
        cells.clear();
        asked.clear();
        for (std::size_t i = b * per_body; i < (b + 1) * per_body; ++i) {
            if (states[i] == not_placed) continue;
            cells.insert(cells.end(), parts[i].cell, parts[i].cell + 3);
            asked.push_back(i);
        }
        items.assign(asked.size(), nullptr);
        game_parts_find(bodies[b].get(), cells.data(), static_cast<std::uint32_t>(asked.size()), items.data());
        for (std::size_t j = 0; j < asked.size(); ++j) {
            const void* expected = states[asked[j]] == placed ? &parts[asked[j]] : nullptr;
            if (items[j] != expected) ++work.wrong;
        }
    }
    for (auto& body : bodies) game_body_teardown(body.get(), 0, 0, 0);
    return 0;
}

}  // namespace

void churn_command(driver_state&, const std::string& args) {
    const std::vector<std::string> words = split_words(args);
    std::uint64_t threads = 0, bodies = 0, parts = 0;
    // Each factor is bounded before the product is formed, so that it cannot overflow 64 bits.
    if (words.size() != 3 || !parse_decimal(words[0], threads) || !parse_decimal(words[1], bodies) ||
        !parse_decimal(words[2], parts) || threads == 0 || threads > most_threads || bodies == 0 || parts == 0 ||
        bodies > most_parts_per_thread || parts > most_parts_per_thread || bodies * parts > most_parts_per_thread) {
        emit_error("usage: churn THREADS BODIES PARTS (1 to 64 threads; BODIES x PARTS 1 to 1000000 a thread)");
        return;
    }
    // Must not be resized after this, as each thread keeps a pointer to its element.
    std::vector<churn_work> work(threads);
    std::vector<HANDLE> handles;
    for (std::size_t t = 0; t < work.size(); ++t) {
        work[t].index = static_cast<std::uint32_t>(t);
        work[t].bodies = static_cast<std::uint32_t>(bodies);
        work[t].parts = static_cast<std::uint32_t>(parts);
        // Started together once all exist, so that they overlap.
        HANDLE thread = CreateThread(nullptr, 0, churn_thread, &work[t], CREATE_SUSPENDED, nullptr);
        if (!thread) {
            // No thread has been resumed yet, so none has run any of churn_thread or holds
            // anything to release.
            for (HANDLE h : handles) {
                TerminateThread(h, 1);
                CloseHandle(h);
            }
            emit_error("churn: no thread (error " + std::to_string(GetLastError()) + ")");
            return;
        }
        handles.push_back(thread);
    }
    for (HANDLE h : handles) ResumeThread(h);
    std::uint64_t placed_total = 0, found = 0, wrong = 0;
    for (std::size_t t = 0; t < handles.size(); ++t) {
        // The counters are read only after the thread has ended; handle t belongs to work[t].
        WaitForSingleObject(handles[t], INFINITE);
        CloseHandle(handles[t]);
        placed_total += work[t].placed;
        found += work[t].found;
        wrong += work[t].wrong;
    }
    emit("churn " + words[0] + " " + words[1] + " " + words[2] + ": placed " + std::to_string(placed_total) +
         ", found " + std::to_string(found) + ", wrong " + std::to_string(wrong));
}

}  // namespace standin
