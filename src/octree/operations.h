// The wrappers of the game's seven octree operations. A root call on a large tree gets the
// enlarged size and corner; every other call, the game's own recursion included, goes to the
// game's code as it came. The recursion is told from outer calls by a per-thread mark that the
// wrapper of an outer call sets while the game's code runs under it, so that another mod's detour
// above a wrapper changes nothing. While the profile is on, outer calls are timed and counted.
#pragma once
#include <atomic>
#include <cstdint>

namespace bf::octree {

enum octree_operation_index : std::int32_t {
    operation_find,
    operation_insert,
    operation_remove,
    operation_clear,
    operation_bounds,
    operation_range,
    operation_whole,
    operation_count,
};

// The game's recursive calls of an operation come from within its inner window: return addresses
// in [entry, entry + inner_window). The wrappers do not rely on it (another mod's detour may stand
// between the game's call and the wrapper); the octree probe mod and the stand-in's tests check
// the game's code against it.
struct octree_operation {
    const char* name;
    std::uint32_t rva;
    std::uint32_t inner_window;
};
inline constexpr octree_operation octree_operations[operation_count] = {
    {"find", 0x8e15a0, 300},   {"insert", 0x8e16d0, 334}, {"remove", 0x8ec200, 359}, {"clear", 0x8ec370, 149},
    {"bounds", 0x8e80a0, 578}, {"range", 0x8e82f0, 635},  {"whole", 0x8ebf10, 740},
};

// The operation's trampoline (filled by the hook engine).
struct octree_operation_hook {
    void* trampoline;
};
extern octree_operation_hook operation_hooks[operation_count];

enum tree_kind : std::uint8_t { game_tree = 0, large_tree = 1 };

struct operation_counters {
    std::atomic<std::uint64_t> calls[2];  // by tree_kind
    std::atomic<std::uint64_t> ticks[2];  // performance-counter ticks
};
extern operation_counters operation_counts[operation_count];

// Times one call of the game's code while on: adds the call and its ticks when it ends, also when
// an exception passes.
struct timing_scope {
    std::int32_t operation;
    std::uint8_t kind;
    std::uint8_t on;
    std::int64_t start;

    timing_scope(std::int32_t operation, std::uint8_t kind, bool on);
    ~timing_scope();
    timing_scope(const timing_scope&) = delete;
    timing_scope& operator=(const timing_scope&) = delete;
};

// The game's parameters: tree, then pass-through values (a, b, ...), corner (three cells) and size.
using find_function = void* (*)(void* tree, const std::int32_t* point, void* root, const std::int32_t* corner,
                                std::int32_t size);
using insert_function = std::uint64_t (*)(void* tree, std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                          const std::int32_t* corner, std::int32_t size);
using remove_function = std::uint64_t (*)(void* tree, std::uint64_t a, std::uint64_t b, const std::int32_t* corner,
                                          std::int32_t size);
using clear_function = void (*)(void* tree, std::uint64_t a, std::int32_t size);
using bounds_function = void (*)(void* tree, std::uint64_t a, const std::int32_t* corner, std::int32_t size,
                                 std::uint64_t b, std::uint64_t c);
using range_function = void (*)(void* tree, std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d,
                                const std::int32_t* corner, std::int32_t size);
using whole_function = std::uint64_t (*)(void* tree, std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                         const std::int32_t* corner, std::int32_t size, std::uint64_t d,
                                         std::uint64_t e);

void* find_wrapper(void* tree, const std::int32_t* point, void* root, const std::int32_t* corner, std::int32_t size);
std::uint64_t insert_wrapper(void* tree, std::uint64_t a, std::uint64_t b, std::uint64_t c,
                             const std::int32_t* corner, std::int32_t size);
std::uint64_t remove_wrapper(void* tree, std::uint64_t a, std::uint64_t b, const std::int32_t* corner,
                             std::int32_t size);
void clear_wrapper(void* tree, std::uint64_t a, std::int32_t size);
void bounds_wrapper(void* tree, std::uint64_t a, const std::int32_t* corner, std::int32_t size, std::uint64_t b,
                    std::uint64_t c);
void range_wrapper(void* tree, std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d,
                   const std::int32_t* corner, std::int32_t size);
std::uint64_t whole_wrapper(void* tree, std::uint64_t a, std::uint64_t b, std::uint64_t c, const std::int32_t* corner,
                            std::int32_t size, std::uint64_t d, std::uint64_t e);

}  // namespace bf::octree
