// A vehicle for the game's face pairing: the build object with its two work queues, the lists of
// face nodes they point at, the two part trees and the game's block templates; and the workers,
// game threads that run builds with a time limit.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "vehicle_build.h"

namespace standin {

struct face_node {
    std::int32_t kind, x, y, z;
    face_node* prev;
    face_node* next;
};
static_assert(sizeof(face_node) == FACE_SIZE);

// One list of faces, a letter each: 'p' a face with a partner (first pass: two p's of a list at
// the same cell; second pass: a p and the next p at the neighbouring cell), 'u' a face without a
// partner, 'l' one without a partner whose kind's template has 30 entries, 'e' one whose kind's
// template has none, 'x' one of kind 5000, which has no template (first pass only).
struct list_plan {
    bool second_pass = false;
    std::string faces;
};

// The lists of `build FACES UNPAIRED`: the pairs alternate between the two passes, one pair a
// list; each face without a partner (letter `lone`) is alone in a list of the given pass, spread
// among the pairs.
std::vector<list_plan> plan_faces(std::uint32_t faces, std::uint32_t unpaired, bool unpaired_in_second_pass,
                                  char lone);
// The letters that a list may hold.
bool valid_list(const std::string& faces);

class vehicle {
public:
    explicit vehicle(const std::vector<list_plan>& lists, std::uint32_t yield_every = 0);
    vehicle(const vehicle&) = delete;
    vehicle& operator=(const vehicle&) = delete;

    void* build_object() { return object_; }
    void stop();
    // Each list after the build, in plan order: "-" for an empty head, else the face numbers
    // (from 1, in plan order) around the circle from the head, or "broken".
    std::string list_states() const;
    // Faces that the game's release has given back (it fills them with 0xdd).
    std::size_t released() const;

private:
    struct tree_node {
        void* child[8];
    };
    struct tree_item {
        std::uint64_t list, faces;
    };
    void insert(std::uint32_t tree_offset, const std::int32_t (&cell)[3], tree_item* item);

    alignas(16) unsigned char object_[BUILD_SIZE] = {};
    std::vector<face_node> faces_;
    std::vector<face_node*> heads_;  // one list head per list
    std::vector<void*> slots_[2];    // the two queues' rings
    std::deque<tree_node> tree_nodes_;
    std::deque<tree_item> items_;
};

// Runs builds on game threads, each at most `limit_ms`; the number that finished in time (the
// others are stopped and waited for). `ms` gets the longest time a finished build took.
// They run on workers first, first + 1, ...
inline constexpr std::size_t most_builds = 16;
std::size_t run_builds(const std::vector<vehicle*>& builds, std::uint32_t limit_ms, double& ms,
                       std::size_t first = 0);
// The worker of the build that runs while the script goes on (build-start), apart from the others.
inline constexpr std::size_t background_worker = most_builds;

}  // namespace standin
