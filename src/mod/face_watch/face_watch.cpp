// The face pairing watch: verify the passes' code, wrap both passes, leave a stuck face out; and
// its row of the feature table.
#include "mod/face_watch/face_watch.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/compat.h"
#include "game/module.h"
#include "log/log.h"
#include "memory/code_lock.h"
#include "mod/start_stop.h"
#include "octree/octree.h"
#include "patch/game_place.h"

namespace bf::mod {

namespace {

// The template dump's view of the game: the build object's two part trees (a word, then the
// eight octant roots) and the template table (kind k at slot 348 + k; entries in a ring).
constexpr std::size_t tree_offsets[2] = {0x660, 0x6a8};
constexpr std::size_t tree_roots = 8;
constexpr std::size_t template_slots = 0xAE0;
constexpr std::uint32_t last_template_kind = 4096;
struct block_template {
    std::uint8_t head[0x20];
    const std::uint8_t* entries;
    std::uint32_t capacity;
    std::uint32_t first;
    std::uint32_t count;
};
constexpr std::size_t entry_size = 24;
constexpr std::uint32_t dumped_entries = 24;
constexpr std::int64_t detailed_faces = 20;
constexpr std::int64_t dumped_faces = 3;
constexpr std::int32_t find_size = 512;
constexpr std::uint32_t longest_list = 1000000;

using first_pass_fn = std::uint8_t (*)(void*, std::uint64_t, std::uint64_t, std::uint64_t);
using second_pass_fn = std::uint64_t (*)(void*, void*, std::uint64_t, std::uint64_t, std::uint64_t);
using template_table_fn = const std::uint8_t* (*)();
using release_fn = void (*)(face_node*, std::uint64_t);
using octree_find_fn = const std::uint64_t* (*)(const void* tree, const std::int32_t* point, const void* root,
                                                const std::int32_t* corner, std::int32_t size);

// Written once by the install, before the detours go in; only read afterwards.
template_table_fn template_table = nullptr;
release_fn release_face = nullptr;

// Faces left out since the module was loaded; each face gets its own number.
std::atomic<std::int64_t> faces_left_out{0};

BF_THREAD_OWN stuck_detector first_detector;
BF_THREAD_OWN stuck_detector second_detector;

std::uint8_t first_pass_wrapper(void* build, std::uint64_t a, std::uint64_t b, std::uint64_t c);
std::uint64_t second_pass_wrapper(void* build, void* queue, std::uint64_t a, std::uint64_t b, std::uint64_t c);

void* first_pass_game = nullptr;   // trampoline slots
void* second_pass_game = nullptr;

// The detour table; where each row's detour is lies in face_watch_state::installed, row by row.
const patch::detour_row pass_detours[] = {
    {first_pass_rva, reinterpret_cast<void*>(first_pass_wrapper), &first_pass_game},
    {second_pass_rva, reinterpret_cast<void*>(second_pass_wrapper), &second_pass_game},
};
static_assert(std::size(pass_detours) == std::size(face_watch_state{}.installed));

template <class T>
T trampoline(void* const& slot) {
    return reinterpret_cast<T>(std::atomic_ref<void* const>(slot).load(std::memory_order_acquire));
}

// The find the dump calls: the game's own, past the octree feature's wrapper.
octree_find_fn dump_find() { return reinterpret_cast<octree_find_fn>(octree::game_octree_find()); }

std::int32_t read_i32(const std::uint8_t* at) {
    std::int32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// "%llx %llx" of the item's first two words, or "none".
void tree_text(const void* build, std::size_t tree, const std::int32_t (&cell)[3], char (&text)[48]) {
    const octree_find_fn find = dump_find();
    const std::uint64_t* item = nullptr;
    if (find != nullptr) {
        const int octant = (cell[0] >= 0) + 2 * (cell[1] >= 0) + 4 * (cell[2] >= 0);
        const std::int32_t corner[3] = {cell[0] < 0 ? -find_size : 0, cell[1] < 0 ? -find_size : 0,
                                        cell[2] < 0 ? -find_size : 0};
        const auto* object = static_cast<const std::uint8_t*>(build) + tree_offsets[tree];
        item = find(object, cell, object + tree_roots + 8 * octant, corner, find_size);
    }
    if (item == nullptr)
        std::snprintf(text, sizeof text, "none");
    else
        std::snprintf(text, sizeof text, "%llx %llx", static_cast<unsigned long long>(item[0]),
                      static_cast<unsigned long long>(item[1]));
}

// The block template of the face's kind, entry by entry, with what the two trees hold at each
// entry's partner cell.
void dump_template(const void* build, const face_node* q) {
    if (template_table == nullptr) return;
    const std::uint8_t* table = template_table();
    if (table == nullptr || static_cast<std::uint32_t>(q->kind) > last_template_kind) return;
    const block_template* t;
    std::memcpy(&t, table + template_slots + 8 * static_cast<std::size_t>(q->kind), sizeof t);
    if (t == nullptr) return;
    log::mod_log("longreach:   the template of kind %d has %u entries", q->kind, t->count);
    if (t->entries == nullptr || t->capacity == 0) return;
    for (std::uint32_t j = 0; j < t->count && j < dumped_entries; ++j) {
        const std::uint8_t* e = t->entries + static_cast<std::size_t>((t->first + j) % t->capacity) * entry_size;
        const std::int32_t offset[3] = {read_i32(e + 4), read_i32(e + 8), read_i32(e + 12)};
        const std::int32_t cell[3] = {q->x + offset[0], q->y + offset[1], q->z + offset[2]};
        char trees[2][48];
        tree_text(build, 0, cell, trees[0]);
        tree_text(build, 1, cell, trees[1]);
        log::mod_log(
            "longreach:   entry %u: [0] %d, offset %d %d %d, partner kind %d, bit %d | tree 1: %s | tree 2: %s", j,
            read_i32(e), offset[0], offset[1], offset[2], read_i32(e + 16), read_i32(e + 20), trees[0], trees[1]);
    }
}

// Takes the stuck face q out of its list and gives it to the game's release.
void leave_face_out(const char* pass, const void* build, face_node** cell, face_node* q) {
    std::uint32_t nodes = 1;
    for (const face_node* n = q->next; n != nullptr && n != q && nodes < longest_list; n = n->next) ++nodes;
    const std::int64_t n = faces_left_out.fetch_add(1) + 1;
    if (n <= detailed_faces)
        log::mod_log(
            "longreach: %s: a face (kind %d, cell %d %d %d) of a list of %u found no partner in %u tries - that "
            "one face is left out so the vehicle can finish (REPORT 3.268)",
            pass, q->kind, q->x, q->y, q->z, nodes, stuck_calls);
    if (n <= dumped_faces) dump_template(build, q);
    if (n > detailed_faces && (n % 100 == 0 || (n < 100 && n % 10 == 0)))
        log::mod_log("longreach: %lld faces without a partner left out so far (REPORT 3.268)",
                     static_cast<long long>(n));

    if (q->next == q) {
        *cell = nullptr;
    } else {
        q->prev->next = q->next;
        q->next->prev = q->prev;
        if (*cell == q) *cell = q->next;
    }
    release_face(q, sizeof(face_node));
}

// Inlined into the wrappers: this is the path of every call of a pass.
inline bool look_at_queue(stuck_detector& d, const void* owner, const work_queue* queue, face_node**& cell,
                          face_node*& head) {
    void** const slots = queue->slots;
    const std::uint32_t capacity = queue->capacity, first = queue->first, count = queue->count;
    if (count == 0 || slots == nullptr || capacity == 0) {
        d.same = 0;
        return false;
    }
    // The last element: (first + count - 1) mod capacity, as the game computes it. A ring that has
    // wrapped (a queue in use) is past its end by less than one capacity: one subtraction, and
    // the division, the dearest step here, only for a queue whose numbers are out of bounds.
    std::uint32_t index = first + count - 1;
    if (index >= capacity) {
        index -= capacity;
        if (index >= capacity) index %= capacity;
    }
    auto** last = static_cast<face_node**>(slots[index]);
    face_node* const node = last != nullptr ? *last : nullptr;
    if (node == nullptr) {
        d.same = 0;
        return false;
    }
    // A build that goes on changes the number or the last element at almost every call: those
    // first, so that the usual call leaves at the first comparison.
    if (count == d.count && last == d.last && node == d.head && first == d.first && queue == d.queue &&
        owner == d.owner) {
        if (++d.same < stuck_calls) return false;
        d.same = 0;
        cell = last;
        head = node;
        return true;
    }
    d = {owner, queue, last, node, count, first, 1};
    return false;
}

std::uint8_t first_pass_wrapper(void* build, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    const std::uint8_t result = trampoline<first_pass_fn>(first_pass_game)(build, a, b, c);
    stuck_detector& detector = thread_own(first_detector);
    if (result != 0 || build == nullptr) {
        detector.same = 0;
        return result;
    }
    const auto* queue = reinterpret_cast<const work_queue*>(static_cast<std::uint8_t*>(build) + build_queue_offset);
    face_node** cell;
    face_node* head;
    if (look_at_queue(detector, build, queue, cell, head)) leave_face_out("first pass (0x488260)", build, cell, head);
    return result;
}

std::uint64_t second_pass_wrapper(void* build, void* queue, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    const std::uint64_t result = trampoline<second_pass_fn>(second_pass_game)(build, queue, a, b, c);
    if (build != nullptr && queue != nullptr) {
        face_node** cell;
        face_node* head;
        if (look_at_queue(thread_own(second_detector), build, static_cast<const work_queue*>(queue), cell, head))
            leave_face_out("second pass (0x48c440)", build, cell, head);
    }
    return result;
}

}  // namespace

bool feed_stuck_detector(stuck_detector& detector, const void* owner, const work_queue* queue, face_node**& cell,
                         face_node*& head) {
    return look_at_queue(detector, owner, queue, cell, head);
}

bool install_face_watch(face_watch_state& state) {
    const memory::code_lock_hold lock;  // the checks and the detours in one hold: two copies never both hook
    for (const patch::code_place& code : face_codes) {
        if (check_place(code) != patch::place_result::holds) {
            log::mod_log("longreach: the face pairing code at %x is not the expected code - its watch is off.",
                         code.rva);
            game::note_changed_place(code.rva, "face pairing watch");
            return false;
        }
    }
    for (const face_call& call : face_calls) {
        if (patch::check_call(game::game_address(call.at), game::game_address(call.callee)) !=
            patch::place_result::holds) {
            log::mod_log(
                "longreach: the calls of the face pairing passes are not the expected ones - their watch is off.");
            game::note_changed_place(call.at, "face pairing watch");
            return false;
        }
    }
    template_table = reinterpret_cast<template_table_fn>(game::game_address(template_table_getter_rva));
    release_face = reinterpret_cast<release_fn>(game::game_address(face_release_rva));
    const patch::detour_set_result placed = install_detours(pass_detours, state.installed);
    if (!placed.ok()) {
        log::mod_log("longreach: %x could not be wrapped (%s) - the face pairing watch is off.", placed.rva,
                     placed.hook.text());
        return false;
    }
    log::mod_log(
        "longreach: a face of a vehicle build that finds no partner is left out instead of hanging the spawn "
        "(REPORT 3.268)");
    return true;
}

void remove_face_watch(face_watch_state& state) {
    const memory::code_lock_hold lock;
    // A detour that cannot be taken out stays: nothing more can be done there.
    static_cast<void>(patch::remove_detours(pass_detours, state.installed));
}

namespace {

// The feature's started from the mod body's start to its stop; at namespace scope, not a
// function-local static (see base/compat.h).
face_watch_state started;

}  // namespace

bool set_up_face_watch(const mod_body&, std::int32_t) {
    static_cast<void>(install_face_watch(started));
    return true;
}

void undo_face_watch() { remove_face_watch(started); }

bool face_watch_applied() { return started.installed[0] != nullptr; }

}  // namespace bf::mod
