// The hand-assembled stand-ins for the game's octree operations, body set-up, teardown and part
// placement (test_code.S), what they record, and the detours of the octree's wrappers over them.
#pragma once
#include <cstdint>
#include <vector>

extern "C" {
void* lt_find(void* tree, const std::int32_t* point, void* root, const std::int32_t* corner, std::int32_t size);
std::uint64_t lt_insert(void* tree, std::uint64_t a, std::uint64_t b, std::uint64_t c, const std::int32_t* corner,
                        std::int32_t size);
std::uint64_t lt_remove(void* tree, std::uint64_t a, std::uint64_t b, const std::int32_t* corner, std::int32_t size);
void lt_clear(void* tree, std::uint64_t a, std::int32_t size);
void lt_bounds(void* tree, std::uint64_t a, const std::int32_t* corner, std::int32_t size, std::uint64_t b,
               std::uint64_t c);
void lt_range(void* tree, std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d,
              const std::int32_t* corner, std::int32_t size);
std::uint64_t lt_whole(void* tree, std::uint64_t a, std::uint64_t b, std::uint64_t c, const std::int32_t* corner,
                       std::int32_t size, std::uint64_t d, std::uint64_t e);

std::uint64_t lt_body_setup(void* body, std::uint64_t a, std::uint64_t b, std::uint64_t c);
void lt_body_teardown(void* body, std::uint64_t a, std::uint64_t b, std::uint64_t c);
std::uint64_t lt_placement(void* body, const void* part);
extern std::uint64_t lt_setup_args[4], lt_teardown_args[4];
extern std::uint64_t lt_setup_result, lt_placement_result;
extern std::uint32_t lt_setup_calls, lt_teardown_calls, lt_placement_calls;
}

namespace octree_test {

// Where an operation takes its corner (-1: none) and its size, and how many arguments it has.
struct operation_shape {
    int corner;
    int size;
    int arguments;
};
extern const operation_shape shapes[7];

struct recorded_call {
    int operation;
    std::uint64_t arguments[8];
    std::int32_t size;
    bool has_corner;
    std::int32_t corner[3];
};

// What the operations were called with, in order (the test's thread only).
extern std::vector<recorded_call> calls;
// Each outer call makes this many nested recursive calls, into the child that child_mask names
// (bit 0 upper x, bit 1 upper y, bit 2 upper z), with the size halved per level.
extern int inner_calls;
extern int child_mask;
// The next operation throws from inside the game's code.
extern bool throw_inside;
// The next operation calls this operation (-1: none) with nested_arguments from inside its code
// before it recurses, as a walk's visitor that finds a part would; that call recurses as an outer
// call does.
extern int nested_operation;
extern std::uint64_t nested_arguments[8];

std::uint64_t result_of(int operation);
// Calls the operation's entry as the game's callers do, with arguments[i] for the i-th parameter.
std::uint64_t call_operation(int operation, const std::uint64_t (&arguments)[8]);

// Detours of the seven wrappers over lt_find ... lt_whole; taken out again by the destructor.
class wrapped_operations {
public:
    wrapped_operations();
    ~wrapped_operations();
    bool ok() const { return ok_; }

private:
    bool ok_ = true;
};

// Another mod's pass-through detours placed above the wrappers: each counts its calls and calls
// what lies below it with every argument, so that the code below returns into it and every call
// that the wrapper gets, the recursion's too, comes from the pass-through's code.
class detours_above {
public:
    detours_above();
    ~detours_above();
    bool ok() const { return ok_; }
    static std::uint64_t calls(int operation);

private:
    bool ok_ = true;
};

}  // namespace octree_test
