// The face pairing watch: the game's two face pairing passes wrapped, so that a face of a vehicle
// build that never finds its partner is left out instead of hanging the spawn.
#pragma once
#include <cstddef>
#include <cstdint>

#include "patch/game_place.h"

namespace bf::mod {

struct mod_body;

// Game code the watch relies on.
inline constexpr patch::code_place face_codes[] = {
    {0x488260, 9, {0x48, 0x8B, 0xC4, 0x48, 0x89, 0x48, 0x08, 0x55, 0x53}},  // start of the first pass
    {0x48829c, 7, {0x83, 0xB9, 0x48, 0x07, 0x00, 0x00, 0x00}},              // it tests the queue's number of elements
    {0x4882c1, 7, {0x48, 0x8B, 0x81, 0x38, 0x07, 0x00, 0x00}},              // it loads the queue's slot array
    {0x488cd4, 8, {0x48, 0x81, 0xC1, 0x38, 0x07, 0x00, 0x00, 0xE8}},        // the queue's address passed to a call
    {0x489643, 1, {0xE8}},                                                  // the call of the first pass
    {0x489648, 4, {0x84, 0xC0, 0x74, 0xF4}},                                // repeated while it returns 0
    {0x48c440, 10, {0x48, 0x89, 0x5C, 0x24, 0x18, 0x4C, 0x89, 0x4C, 0x24, 0x20}},  // start of the second pass
    {0x48c47a, 7, {0x0F, 0x84, 0xB4, 0x07, 0x00, 0x00, 0xE8}},        // a branch, the template table getter's call
    {0x48c488, 8, {0x4A, 0x8B, 0x94, 0xD0, 0xE0, 0x0A, 0x00, 0x00}},  // a kind's template from the table
    {0x48c492, 4, {0x44, 0x8B, 0x7A, 0x30}},                          // its number of entries
    {0x48c49f, 3, {0x8B, 0x4A, 0x28}},                                // its capacity
    {0x48c4a6, 4, {0x4C, 0x8B, 0x4A, 0x20}},                          // its entry array
    {0x48c4bf, 3, {0x8B, 0x72, 0x2C}},                                // its first index
    {0x48c5c2, 9, {0x41, 0x3B, 0xDF, 0x0F, 0x83, 0x71, 0x06, 0x00, 0x00}},  // the loop over the entries
    {0x48c619,
     11,
     {0xBE, 0x20, 0x00, 0x00, 0x00, 0x8B, 0xD6, 0x48, 0x8B, 0xCB, 0xE8}},  // a face node released, size 32
    {0x48cc34, 4, {0x49, 0x8B, 0xCD, 0xE8}},                               // a register load and a call
    {0x489c8b, 12, {0xE8, 0xB0, 0x27, 0x00, 0x00, 0x8B, 0x4C, 0x24, 0x40, 0x85, 0xC9, 0x75}},  // the second pass's call
};

// A relative call at `at` that must reach `callee`.
struct face_call {
    std::uint32_t at;
    std::uint32_t callee;
};
inline constexpr std::uint32_t first_pass_rva = 0x488260;
inline constexpr std::uint32_t second_pass_rva = 0x48c440;
inline constexpr std::uint32_t template_table_getter_rva = 0x2f2970;
inline constexpr std::uint32_t face_release_rva = 0x95c65c;
inline constexpr face_call face_calls[] = {
    {0x48c480, template_table_getter_rva},
    {0x48c623, face_release_rva},
    {0x48cc37, 0x8be2a0},
    {0x489643, first_pass_rva},
    {0x489c8b, second_pass_rva},
};

// The game's records. The first pass's work queue lies in the build object; a list head holds
// the first face node of a circular list, or null.
struct work_queue {
    void** slots;
    std::uint32_t capacity;
    std::uint32_t first;
    std::uint32_t count;
};
struct face_node {
    std::int32_t kind, x, y, z;
    face_node* prev;
    face_node* next;
};
static_assert(sizeof(face_node) == 32);
inline constexpr std::size_t build_queue_offset = 0x738;
inline constexpr std::uint32_t stuck_calls = 64;

// What one pass last saw of its queue on one thread.
struct stuck_detector {
    const void* owner;
    const work_queue* queue;
    face_node** last;
    face_node* head;
    std::uint32_t count;
    std::uint32_t first;
    std::uint32_t same;  // identical observations in a row
};

// Looks at the queue after a call of a pass: true, with the last element's list head and its
// first face, when the queue has looked the same for stuck_calls calls in a row.
bool feed_stuck_detector(stuck_detector& detector, const void* owner, const work_queue* queue, face_node**& cell,
                         face_node*& head);

// Where the detours of the two passes are (null: none), for the stop. What the game's threads
// reach (trampolines, the release, the count of faces left out) stays with the watch's own code.
struct face_watch_state {
    void* installed[2] = {};  // first pass, second pass
};

// Wraps both passes when every byte and call they rely on is the expected one.
[[nodiscard]] bool install_face_watch(face_watch_state& state);
// Takes out the detours that are installed.
void remove_face_watch(face_watch_state& state);

// The feature's row of the mod body's feature table (mod/start_stop.cpp): the set-up with the
// value of its setting, the undo, and whether it changed the game.
// The watch has no setting: it is set up whatever the settings say, and its own lines in the log
// tell how it went.
bool set_up_face_watch(const mod_body& body, std::int32_t unused);
void undo_face_watch();
bool face_watch_applied();

}  // namespace bf::mod
