#include "test_code.h"

#include <stdexcept>

#include "octree/operations.h"
#include "patch/hooks.h"

namespace octree_test {

// Positions count from 0, which is the tree. Find, {3, 4, 5}, has its corner pointer in argument
// 3, its size in argument 4 and five arguments in all; clear, the -1 entry, has no corner.
const operation_shape shapes[7] = {
    {3, 4, 5}, {4, 5, 6}, {3, 4, 5}, {-1, 2, 3}, {2, 3, 6}, {5, 6, 7}, {4, 5, 8},
};

std::vector<recorded_call> calls;
int inner_calls = 0;
int child_mask = 0;
bool throw_inside = false;
// Used once: the call that picks it up sets it back to -1.
int nested_operation = -1;
std::uint64_t nested_arguments[8];

namespace {

int depth = 0;
// The recursive call gets a pointer to its corner after lt_operation_entered has returned, so the
// cells can't live on that function's stack. One row per level allows for an inner_calls of at
// most 16.
std::int32_t child_corners[16][3];

void* const functions[7] = {
    reinterpret_cast<void*>(lt_find),  reinterpret_cast<void*>(lt_insert), reinterpret_cast<void*>(lt_remove),
    reinterpret_cast<void*>(lt_clear), reinterpret_cast<void*>(lt_bounds), reinterpret_cast<void*>(lt_range),
    reinterpret_cast<void*>(lt_whole),
};
// Must keep the order of functions, since both are paired by index when the detours go in.
void* const wrappers[7] = {
    reinterpret_cast<void*>(bf::octree::find_wrapper),   reinterpret_cast<void*>(bf::octree::insert_wrapper),
    reinterpret_cast<void*>(bf::octree::remove_wrapper), reinterpret_cast<void*>(bf::octree::clear_wrapper),
    reinterpret_cast<void*>(bf::octree::bounds_wrapper), reinterpret_cast<void*>(bf::octree::range_wrapper),
    reinterpret_cast<void*>(bf::octree::whole_wrapper),
};

using any_operation = std::uint64_t (*)(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                                        std::uint64_t, std::uint64_t, std::uint64_t);
// For each operation, where the pass-through continues: filled in by install_detour.
void* below_above[7];
// Not reset between tests, so a count means something only as a difference.
std::uint64_t above_calls[7];

// Eight integer arguments cover every operation's parameters; a void one leaves rax to be ignored.
template <int operation>
std::uint64_t pass_through(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d, std::uint64_t e,
                           std::uint64_t f, std::uint64_t g, std::uint64_t h) {
    // An exception from below leaves here before the count goes up, so only calls that returned
    // are counted.
    const std::uint64_t result = reinterpret_cast<any_operation>(below_above[operation])(a, b, c, d, e, f, g, h);
    ++above_calls[operation];  // after the call, so that it stays a call
    return result;
}

// A detour gets no argument that names its operation, hence one instantiation for each.
void* const pass_throughs[7] = {
    reinterpret_cast<void*>(pass_through<0>), reinterpret_cast<void*>(pass_through<1>),
    reinterpret_cast<void*>(pass_through<2>), reinterpret_cast<void*>(pass_through<3>),
    reinterpret_cast<void*>(pass_through<4>), reinterpret_cast<void*>(pass_through<5>),
    reinterpret_cast<void*>(pass_through<6>),
};

}  // namespace

// Differs per operation and has its upper half set, so a mixed-up operation or a result cut to 32
// bits shows.
std::uint64_t result_of(int operation) { return 0x5EED000000000000ull + static_cast<std::uint64_t>(operation); }

std::uint64_t call_operation(int operation, const std::uint64_t (&a)[8]) {
    auto* tree = reinterpret_cast<void*>(a[0]);
    auto corner = [&](int i) { return reinterpret_cast<const std::int32_t*>(a[i]); };
    auto size = [&](int i) { return static_cast<std::int32_t>(a[i]); };
    switch (operation) {
        case 0: return reinterpret_cast<std::uint64_t>(lt_find(tree, corner(1), reinterpret_cast<void*>(a[2]), corner(3), size(4)));
        case 1: return lt_insert(tree, a[1], a[2], a[3], corner(4), size(5));
        case 2: return lt_remove(tree, a[1], a[2], corner(3), size(4));
        case 3: lt_clear(tree, a[1], size(2)); return 0;
        case 4: lt_bounds(tree, a[1], corner(2), size(3), a[4], a[5]); return 0;
        case 5: lt_range(tree, a[1], a[2], a[3], a[4], corner(5), size(6)); return 0;
        default: return lt_whole(tree, a[1], a[2], a[3], corner(4), size(5), a[6], a[7]);
    }
}

// Clears what an earlier test may have left before any detour goes in. A failed install does not
// stop the loop; it shows in ok().
wrapped_operations::wrapped_operations() {
    calls.clear();
    inner_calls = 0;
    child_mask = 0;
    throw_inside = false;
    nested_operation = -1;
    depth = 0;
    for (int op = 0; op < 7; ++op) {
        if (!bf::patch::install_detour(functions[op], wrappers[op], &bf::octree::operation_hooks[op].trampoline).ok())
            ok_ = false;
    }
}

wrapped_operations::~wrapped_operations() {
    // The detour is taken out first and the hook with its trampoline cleared after it, since the
    // hook belongs to the detour while that is in place.
    for (int op = 0; op < 7; ++op) {
        (void)bf::patch::remove_detour(functions[op], wrappers[op]);
        bf::octree::operation_hooks[op] = {};
    }
}

// Has to be created while wrapped_operations is in place, and destroyed before it, so that the
// pass-throughs lie on top and come off first.
detours_above::detours_above() {
    for (int op = 0; op < 7; ++op)
        if (!bf::patch::install_detour(functions[op], pass_throughs[op], &below_above[op]).ok()) ok_ = false;
}

detours_above::~detours_above() {
    for (int op = 0; op < 7; ++op) (void)bf::patch::remove_detour(functions[op], pass_throughs[op]);
}

std::uint64_t detours_above::calls(int operation) { return above_calls[operation]; }

}  // namespace octree_test

using namespace octree_test;

// Records the call; asks for a recursive call (returns 1) with the arguments written back into
// the register block and the outgoing stack arguments.
extern "C" int lt_operation_entered(int operation, std::uint64_t* registers, const std::uint64_t* entry_stack,
                                    std::uint64_t* outgoing) {
    const operation_shape& shape = shapes[operation];
    recorded_call call{};
    call.operation = operation;
    // The first four arguments come in registers. On the stack at entry lie the return address and
    // four slots of shadow space, so argument 4 is at index 5 and argument 7 at index 8. Unused
    // entries stay zero.
    for (int i = 0; i < shape.arguments; ++i) call.arguments[i] = i < 4 ? registers[i] : entry_stack[5 + i - 4];
    call.size = static_cast<std::int32_t>(call.arguments[shape.size]);
    // Null both for an operation without a corner and for a caller that passes none.
    const auto* corner = shape.corner < 0 ? nullptr : reinterpret_cast<const std::int32_t*>(call.arguments[shape.corner]);
    call.has_corner = corner != nullptr;
    for (int axis = 0; corner && axis < 3; ++axis) call.corner[axis] = corner[axis];
    calls.push_back(call);
    if (throw_inside) {
        // Cleared before the throw so that the next call runs normally. depth has not been raised
        // yet, so it needs no repair although lt_operation_left is not reached.
        throw_inside = false;
        throw std::runtime_error("thrown inside the game's code");
    }
    if (nested_operation >= 0) {
        const int nested = nested_operation;
        // Reset before the call, or the nested operation would start itself again without end.
        // With depth at 0 it recurses inner_calls times like any outer call, and the outer depth
        // is put back afterwards.
        nested_operation = -1;
        const int outer_depth = depth;
        depth = 0;
        call_operation(nested, nested_arguments);
        depth = outer_depth;
    }
    // The deepest level still raises depth, because lt_operation_left lowers it for every call
    // that entered. With inner_calls = 1 the root sees 0 and recurses, the child sees 1 and stops.
    if (depth >= inner_calls) {
        ++depth;
        return 0;
    }
    const int level = depth++;
    std::uint64_t next[8];
    for (int i = 0; i < 8; ++i) next[i] = call.arguments[i];
    const std::int32_t half = call.size / 2;
    next[shape.size] = static_cast<std::uint32_t>(half);
    if (corner) {
        // Each set bit of child_mask moves that axis to the upper half. Size 512 at (-512, 0,
        // -512) with mask 5 gives a child of size 256 at (-256, 0, -256).
        for (int axis = 0; axis < 3; ++axis)
            child_corners[level][axis] = corner[axis] + ((child_mask >> axis) & 1 ? half : 0);
        next[shape.corner] = reinterpret_cast<std::uint64_t>(child_corners[level]);
    }
    for (int i = 0; i < 4; ++i) registers[i] = next[i];
    // outgoing starts at the fifth argument, so argument 4 goes to index 0.
    for (int i = 4; i < 8; ++i) outgoing[i - 4] = next[i];
    return 1;
}

extern "C" std::uint64_t lt_operation_left(int operation) {
    --depth;
    return result_of(operation);
}
