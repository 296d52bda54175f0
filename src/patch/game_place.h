// The game-place primitives that every feature is built on: the check of the bytes a feature
// expects at a place of the game's code, a patch that remembers what it replaced and writes it
// back only while the place still holds what the patch wrote, and a set of detours that goes in
// whole or not at all. A feature keeps only its own table of places and its own messages.
//
// Each call here that reads game code before a write expects the caller to hold the code lock
// (code_lock_hold) around the check and the write together: two copies of the runtime never both
// find a place untouched and both change it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "patch/hooks.h"

namespace bf::patch {

// What a place holds against what a feature expects there.
enum class [[nodiscard]] place_result : std::uint8_t {
    holds,         // the expected bytes
    no_address,    // the game has no such place (an RVA the running build does not map)
    unreadable,    // the bytes cannot be read
    differs,       // other bytes
    write_failed,  // the protection could not be changed: nothing was written
};

// A place of the game's code and the bytes a feature expects there: the entries of the features'
// tables of the game code they rely on.
struct code_place {
    std::uint32_t rva;
    std::uint8_t length;
    std::uint8_t bytes[12];
};

// Whether the bytes at `at` (null: no_address) are exactly `expected`.
place_result check_bytes(const void* at, const void* expected, std::size_t length);
// The same at the game's place rva.
place_result check_place(std::uint32_t rva, const void* expected, std::size_t length);
inline place_result check_place(const code_place& place) { return check_place(place.rva, place.bytes, place.length); }
// Whether `at` holds a relative call (E8 rel32) that reaches `callee` (null: the call cannot).
place_result check_call(const void* at, const void* callee);

// The bytes of one place that a feature replaced, and what it replaced them with.
class code_patch {
public:
    static constexpr std::size_t longest = 16;

    // Remembers what `at` holds and writes `bytes` there; on any answer but holds nothing was
    // written and nothing is remembered. The caller has checked the place.
    place_result apply(void* at, const void* bytes, std::size_t length);
    // Whether the place still holds what apply wrote (no_address when nothing is applied).
    place_result still_ours() const;
    // Writes the remembered bytes back when the place still holds what apply wrote; a place that
    // someone else changed keeps their bytes. The patch is given up either way.
    place_result restore();
    // Gives the patch up and leaves the place as it is.
    void forget() { at_ = nullptr; }
    bool applied() const { return at_ != nullptr; }

private:
    std::uint8_t* at_ = nullptr;
    std::uint8_t length_ = 0;
    std::uint8_t before_[longest] = {};
    std::uint8_t written_[longest] = {};
};

// One detour of a set: the game's place, the wrapper that replaces it and the wrapper's
// trampoline slot (filled by the hook engine).
struct detour_row {
    std::uint32_t rva;
    void* wrapper;
    void** trampoline;
};

// The first detour of a set that failed (its RVA and the hook engine's answer), or success.
struct [[nodiscard]] detour_set_result {
    std::uint32_t rva = 0;
    hook_result hook{};
    constexpr bool ok() const { return hook.ok(); }
};

// Places the rows' detours in order, as one batch of the hook engine (the other threads held once),
// and keeps in targets[i] where row i's detour is. On the first failure the detours placed so far
// come out again, the last placed first, and every target is null.
detour_set_result install_detours(std::span<const detour_row> rows, std::span<void*> targets);
// Takes out the detours in place, the last placed first, as one batch (the other threads held once),
// and nulls their targets; one that cannot be taken out is passed over (nothing more can be done
// there), and the first such is answered.
detour_set_result remove_detours(std::span<const detour_row> rows, std::span<void*> targets);

}  // namespace bf::patch
