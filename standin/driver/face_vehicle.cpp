#include "face_vehicle.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstring>

// The game's table of block templates, which its template table getter gives.
extern "C" void* standin_template_table;
void* standin_template_table = nullptr;

extern "C" void game_face_build(void* build);

namespace standin {

namespace {

// Kinds: a first-pass pair is 4 and 5 at one cell; a second-pass pair is 6 and, one cell further
// along x, 7; the faces without a partner are 8, 10 (a long template), 11 (an empty one) and
// 5000 (none). 9 is a kind that no face has.
constexpr std::int32_t first_pair_kind = 4;
constexpr std::int32_t second_pair_kind = 6;
constexpr std::int32_t lone_kind = 8;
constexpr std::int32_t missing_kind = 9;
constexpr std::int32_t long_template_kind = 10;
constexpr std::int32_t empty_template_kind = 11;
constexpr std::int32_t unknown_kind = 5000;

struct template_entry {
    std::int32_t value, dx, dy, dz, partner, bit;
};
static_assert(sizeof(template_entry) == ENTRY_SIZE);

struct block_template {
    unsigned char head[TEMPLATE_ENTRIES];
    template_entry* entries;
    std::uint32_t capacity, first, count;
};
static_assert(offsetof(block_template, capacity) == TEMPLATE_CAPACITY &&
              offsetof(block_template, first) == TEMPLATE_FIRST && offsetof(block_template, count) == TEMPLATE_COUNT);

// A template whose ring of `capacity` entries starts at `first`: entry j at (first + j) mod capacity.
block_template* make_template(const std::vector<template_entry>& entries, std::uint32_t capacity, std::uint32_t first) {
    auto* t = new block_template{};
    t->entries = new template_entry[capacity]{};
    t->capacity = capacity;
    t->first = first;
    t->count = static_cast<std::uint32_t>(entries.size());
    for (std::size_t j = 0; j < entries.size(); ++j) t->entries[(first + j) % capacity] = entries[j];
    return t;
}

// Made once, on the driver's thread, before the first build; it lives as long as the game.
void make_template_table() {
    if (standin_template_table != nullptr) return;
    auto** table = new void*[TEMPLATE_FIRST_SLOT + TEMPLATE_KINDS]{};
    auto set = [&](std::int32_t kind, block_template* t) { table[TEMPLATE_FIRST_SLOT + kind] = t; };
    // The first pass's rule as a template: the face of the same cell whose kind differs in the
    // lowest bit.
    set(first_pair_kind, make_template({{0, 0, 0, 0, first_pair_kind + 1, 0}}, 1, 0));
    set(first_pair_kind + 1, make_template({{0, 0, 0, 0, first_pair_kind, 0}}, 1, 0));
    // A second-pass pair finds its partner at the second entry, which wraps round the ring.
    set(second_pair_kind,
        make_template({{0, 0, 1, 0, second_pair_kind + 1, 0}, {1, 1, 0, 0, second_pair_kind + 1, 1}}, 4, 3));
    set(second_pair_kind + 1, make_template({{0, -1, 0, 0, second_pair_kind, 0}}, 1, 0));
    set(lone_kind, make_template({{100, -1, 0, 0, missing_kind, 0}, {101, -2, 0, 0, missing_kind, 1},
                                  {102, 0, -1, 0, missing_kind, 2}},
                                 3, 1));
    std::vector<template_entry> many;
    for (std::int32_t j = 0; j < 30; ++j) many.push_back({j, j - 15, 0, 0, missing_kind, j % 8});
    set(long_template_kind, make_template(many, 32, 5));
    set(empty_template_kind, make_template({}, 4, 0));
    standin_template_table = table;
}

// `pairs_before`: the p's of the list before this one; every second p is the partner.
std::int32_t kind_of(char letter, std::size_t pairs_before, bool second_pass) {
    switch (letter) {
        case 'p':
            return (second_pass ? second_pair_kind : first_pair_kind) + static_cast<std::int32_t>(pairs_before % 2);
        case 'u': return lone_kind;
        case 'l': return long_template_kind;
        case 'e': return empty_template_kind;
        default: return unknown_kind;
    }
}

}  // namespace

bool valid_list(const std::string& faces) {
    return !faces.empty() && faces.find_first_not_of("pulex") == std::string::npos;
}

std::vector<list_plan> plan_faces(std::uint32_t faces, std::uint32_t unpaired, bool unpaired_in_second_pass,
                                  char lone) {
    const std::uint64_t pairs = (faces - unpaired) / 2;
    const std::uint64_t lists = pairs + unpaired;
    std::vector<list_plan> plan;
    plan.reserve(lists);
    std::uint64_t pair = 0;
    for (std::uint64_t i = 0; i < lists; ++i) {
        if (i * unpaired / lists != (i + 1) * unpaired / lists)
            plan.push_back({unpaired_in_second_pass, std::string(1, lone)});
        else
            plan.push_back({pair++ % 2 == 1, "pp"});
    }
    return plan;
}

vehicle::vehicle(const std::vector<list_plan>& lists, std::uint32_t yield_every) {
    make_template_table();
    std::memcpy(object_ + BUILD_YIELD_EVERY, &yield_every, 4);
    std::size_t total = 0;
    for (const list_plan& list : lists) total += list.faces.size();
    faces_.resize(total);
    heads_.assign(lists.size(), nullptr);
    std::size_t per_pass[2] = {};
    for (const list_plan& list : lists) ++per_pass[list.second_pass];

    // Each queue is a ring that wraps: it starts two slots before its end.
    for (int pass = 0; pass < 2; ++pass) {
        const std::uint32_t count = static_cast<std::uint32_t>(per_pass[pass]);
        const std::uint32_t capacity = count + 5;
        slots_[pass].assign(capacity, nullptr);
        unsigned char* queue = object_ + (pass == 0 ? BUILD_QUEUE : BUILD_SECOND_QUEUE);
        void* slots = slots_[pass].data();
        const std::uint32_t first = capacity - 2;
        std::memcpy(queue + QUEUE_SLOTS, &slots, 8);
        std::memcpy(queue + QUEUE_CAPACITY, &capacity, 4);
        std::memcpy(queue + QUEUE_FIRST, &first, 4);
        std::memcpy(queue + QUEUE_COUNT, &count, 4);
    }

    std::size_t face = 0;
    std::uint32_t in_queue[2] = {};
    for (std::size_t l = 0; l < lists.size(); ++l) {
        const list_plan& list = lists[l];
        // The list's block: cells along x, then rows down y, inside the trees' cube.
        const std::int32_t cell[3] = {static_cast<std::int32_t>(l % 512) - 1,
                                      -1 - static_cast<std::int32_t>((l / 512) % 511), 0};
        face_node* first = &faces_[face];
        std::size_t pairs_before = 0;
        for (std::size_t i = 0; i < list.faces.size(); ++i) {
            face_node& n = faces_[face + i];
            n.kind = kind_of(list.faces[i], pairs_before, list.second_pass);
            // A second-pass partner sits at the neighbouring cell.
            const bool neighbour = list.second_pass && list.faces[i] == 'p' && pairs_before % 2 == 1;
            if (list.faces[i] == 'p') ++pairs_before;
            n.x = cell[0] + (neighbour ? 1 : 0);
            n.y = cell[1];
            n.z = cell[2];
            n.prev = &faces_[face + (i + list.faces.size() - 1) % list.faces.size()];
            n.next = &faces_[face + (i + 1) % list.faces.size()];
        }
        face += list.faces.size();
        heads_[l] = first;
        const std::uint32_t capacity = static_cast<std::uint32_t>(slots_[list.second_pass].size());
        slots_[list.second_pass][(capacity - 2 + in_queue[list.second_pass]++) % capacity] = &heads_[l];
        items_.push_back({l, list.faces.size()});
        insert(list.second_pass ? BUILD_TREE_2 : BUILD_TREE_1, cell, &items_.back());
    }
}

// The node layout of the game's part trees, each octant 512 cells from its corner: the item of a
// cell is the first pointer of the node that the descent to size 1 reaches.
void vehicle::insert(std::uint32_t tree_offset, const std::int32_t (&cell)[3], tree_item* item) {
    const int octant = (cell[0] >= 0) + 2 * (cell[1] >= 0) + 4 * (cell[2] >= 0);
    std::int32_t corner[3];
    for (int a = 0; a < 3; ++a) corner[a] = cell[a] < 0 ? -512 : 0;
    auto** link = reinterpret_cast<void**>(object_ + tree_offset + TREE_ROOTS + 8 * octant);
    for (std::int32_t size = 512;; size /= 2) {
        if (*link == nullptr) *link = &tree_nodes_.emplace_back();
        auto* node = static_cast<tree_node*>(*link);
        if (size == 1) {
            if (node->child[0] == nullptr) node->child[0] = item;
            return;
        }
        const std::int32_t half = size / 2;
        int child = 0;
        for (int a = 0; a < 3; ++a) {
            if (cell[a] >= corner[a] + half) {
                child |= 1 << a;
                corner[a] += half;
            }
        }
        link = &node->child[child];
    }
}

void vehicle::stop() {
    std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(object_ + BUILD_CANCEL)).store(1);
}

std::string vehicle::list_states() const {
    std::string text;
    for (face_node* head : heads_) {
        if (!text.empty()) text += ' ';
        if (head == nullptr) {
            text += '-';
            continue;
        }
        std::string circle;
        const face_node* n = head;
        bool broken = false;
        for (std::size_t steps = 0;; ++steps) {
            const bool ours = n >= faces_.data() && n < faces_.data() + faces_.size();
            if (!ours || steps == faces_.size() || n->next == nullptr || n->next->prev != n) {
                broken = true;
                break;
            }
            if (!circle.empty()) circle += ',';
            circle += std::to_string(n - faces_.data() + 1);
            n = n->next;
            if (n == head) break;
        }
        text += broken ? "broken" : circle;
    }
    return text;
}

std::size_t vehicle::released() const {
    std::size_t n = 0;
    for (const face_node& face : faces_) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&face);
        std::size_t i = 0;
        while (i < sizeof face && bytes[i] == 0xdd) ++i;
        n += i == sizeof face;
    }
    return n;
}

namespace {

// A game thread that runs the builds handed to it; made when a build first needs it and kept,
// so that later builds (with a mod loaded in between) run on a thread older than the mod.
struct worker {
    HANDLE thread = nullptr;
    HANDLE go = nullptr;
    HANDLE done = nullptr;
    vehicle* job = nullptr;
    double ms = 0;
};
worker workers[most_builds + 1];

DWORD WINAPI work(void* argument) {
    auto& w = *static_cast<worker*>(argument);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (;;) {
        WaitForSingleObject(w.go, INFINITE);
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        game_face_build(w.job->build_object());
        QueryPerformanceCounter(&end);
        w.ms = static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
        SetEvent(w.done);
    }
}

bool ready(worker& w) {
    if (w.thread != nullptr) return true;
    w.go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    w.done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    w.thread = CreateThread(nullptr, 0, work, &w, 0, nullptr);
    return w.go != nullptr && w.done != nullptr && w.thread != nullptr;
}

}  // namespace

std::size_t run_builds(const std::vector<vehicle*>& builds, std::uint32_t limit_ms, double& ms, std::size_t first) {
    worker* const w = workers + first;
    const std::size_t room = first < most_builds ? most_builds - first : 1;
    const std::size_t n = builds.size() < room ? builds.size() : room;
    for (std::size_t i = 0; i < n; ++i) {
        if (!ready(w[i])) return 0;
        w[i].job = builds[i];
    }
    const ULONGLONG deadline = GetTickCount64() + limit_ms;
    for (std::size_t i = 0; i < n; ++i) SetEvent(w[i].go);
    std::size_t finished = 0;
    ms = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        if (WaitForSingleObject(w[i].done, left) == WAIT_OBJECT_0) {
            ++finished;
            if (w[i].ms > ms) ms = w[i].ms;
            continue;
        }
        builds[i]->stop();
        WaitForSingleObject(w[i].done, INFINITE);
    }
    return finished;
}

}  // namespace standin
