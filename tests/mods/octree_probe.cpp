// A test mod that starts on the game of the mapping and watches the vehicle octree's seven
// operations with entry callbacks. Per operation it counts the root calls (those whose return
// address lies outside the operation's inner window), the inner calls, and the odd ones: a root
// call whose size or corner is not the game's (size 256 and each corner value -256 or 0; for the
// whole tree size 512 and -256 on every axis), a call from the operation's own code beyond its
// inner window, or an inner call whose calling frame its unwind data cannot take back to a return
// address in the game. Its stop logs, per operation in table order, then once:
//   "octree probe: find root R inner I odd O"
//   "octree probe: unwind data for K of N octree functions"
// With OCTREE_PROBE_CELLS=S (a power of two above 256) in the environment, each root call of the
// game's geometry is widened in place before the game's code runs, as a mod that enlarges the
// trees would: size S (2S for the whole tree) and -S for each corner value -256.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <iterator>

#include "game/module.h"
#include "log/log.h"
#include "octree/install.h"
#include "octree/operations.h"
#include "patch/hooks.h"
#include "runtime/runtime.h"

namespace {

using bf::octree::octree_operations;
constexpr std::size_t operation_count = bf::octree::operation_count;

// Where each of the mod's operations takes its size and its corner (arguments counted from 1 in
// the game's order; corner 0: none), and whether its root calls cover the whole tree (size 512,
// corner -256 on every axis) rather than one octant (256, each value -256 or 0).
struct call_shape {
    int size_argument;
    int corner_argument;
    bool whole_tree;
};
constexpr call_shape shapes[bf::octree::operation_count] = {
    {5, 4, false},  // find
    {6, 5, false},  // insert
    {5, 4, false},  // remove
    {3, 0, false},  // clear
    {4, 3, true},   // bounds
    {7, 6, false},  // range
    {6, 5, true},   // whole
};

// The game functions that the mod's octree wraps.
std::uint32_t wrapped_function(std::size_t row) {
    const std::uint32_t others[] = {bf::octree::part_placement_rva, bf::octree::body_teardown_rva,
                                    bf::octree::body_setup_rva};
    return row < operation_count ? bf::octree::octree_operations[row].rva : others[row - operation_count];
}

struct call_tally {
    std::atomic<std::uint64_t> root{0}, inner{0}, odd{0};
};
call_tally tallies[bf::octree::operation_count];
std::uint8_t* starts[bf::octree::operation_count];
std::int32_t widened_cells = 0;  // 0: root calls keep the game's geometry

// The start of the function whose code holds an address, by its unwind data; null for none.
std::uint8_t* function_of(std::uint64_t address) {
    DWORD64 base = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(address, &base, nullptr);
    return function ? reinterpret_cast<std::uint8_t*>(base + function->BeginAddress) : nullptr;
}

// One step of unwinding from the hooked call's return address, as an exception would take it: the
// frame of the function that made the call must lead to a return address in the game's image.
bool unwinds_into_the_game(const bf::patch::hook_registers& context) {
    CONTEXT frame = {};
    frame.Rip = context.return_address;
    frame.Rsp = context.entry_stack() + 8;  // the caller's stack after the return
    DWORD64 base = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(frame.Rip, &base, nullptr);
    if (!function) return false;
    void* handler_data = nullptr;
    DWORD64 establisher = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, frame.Rip, function, &frame, &handler_data, &establisher, nullptr);
    const auto* image = reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
        image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
    const auto* to = reinterpret_cast<const std::uint8_t*>(frame.Rip);
    return to >= image && to < image + nt->OptionalHeader.SizeOfImage && function_of(frame.Rip);
}

bool game_geometry(const call_shape& op, bf::patch::hook_registers& context) {
    if (static_cast<std::int32_t>(context.argument(op.size_argument)) != (op.whole_tree ? 512 : 256)) return false;
    if (!op.corner_argument) return true;
    const auto* corner = reinterpret_cast<const std::int32_t*>(context.argument(op.corner_argument));
    if (!corner) return false;
    for (int axis = 0; axis < 3; ++axis)
        if (op.whole_tree ? corner[axis] != -256 : corner[axis] != -256 && corner[axis] != 0) return false;
    return true;
}

// The callback stub reloads the argument registers from the saved ones, and the caller's stack and
// corner are the caller's own memory, so a root call can be changed in place.
void widen(const call_shape& op, bf::patch::hook_registers& context) {
    context.argument(op.size_argument) =
        static_cast<std::uint32_t>(op.whole_tree ? 2 * widened_cells : widened_cells);
    if (!op.corner_argument) return;
    auto* corner = reinterpret_cast<std::int32_t*>(context.argument(op.corner_argument));
    for (int axis = 0; axis < 3; ++axis)
        if (corner[axis] == -256) corner[axis] = -widened_cells;
}

void count_call(std::uint64_t, std::uint64_t index) {
    bf::patch::hook_registers& context = *bf::patch::hook_context();
    const call_shape& op = shapes[index];
    call_tally& tally = tallies[index];
    const auto* returns_to = reinterpret_cast<const std::uint8_t*>(context.return_address);
    if (returns_to >= starts[index] && returns_to < starts[index] + bf::octree::octree_operations[index].inner_window) {
        (unwinds_into_the_game(context) ? tally.inner : tally.odd).fetch_add(1);
        return;
    }
    const bool fits = function_of(context.return_address) != starts[index] && game_geometry(op, context);
    (fits ? tally.root : tally.odd).fetch_add(1);
    if (fits && widened_cells) widen(op, context);
}

}  // namespace

void bf_mod_start() {
    char cells[16] = {};
    if (GetEnvironmentVariableA("OCTREE_PROBE_CELLS", cells, sizeof cells) < sizeof cells)
        widened_cells = std::atoi(cells);
    for (std::size_t i = 0; i < operation_count; ++i) {
        starts[i] = static_cast<std::uint8_t*>(bf::game::game_address(bf::octree::octree_operations[i].rva));
        const bf::patch::hook_result result = bf::patch::install_entry_callback(starts[i], count_call, i);
        if (!result.ok())
            bf::log::mod_log("octree probe: %s not watched (%s)", octree_operations[i].name, result.text());
    }
    bf::log::mod_log("octree probe: watching");
}

void bf_mod_stop() {
    for (std::size_t i = 0; i < operation_count; ++i) {
        bf::log::mod_log("octree probe: %s root %llu inner %llu odd %llu", bf::octree::octree_operations[i].name,
                         static_cast<unsigned long long>(tallies[i].root.load()),
                         static_cast<unsigned long long>(tallies[i].inner.load()),
                         static_cast<unsigned long long>(tallies[i].odd.load()));
    }
    unsigned described = 0, functions = 0;
    for (std::size_t row = 0; row < bf::octree::octree_detour_count; ++row, ++functions) {
        auto* start = static_cast<std::uint8_t*>(bf::game::game_address(wrapped_function(row)));
        if (start && function_of(reinterpret_cast<std::uintptr_t>(start)) == start) ++described;
    }
    bf::log::mod_log("octree probe: unwind data for %u of %u octree functions", described, functions);
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    return bf::runtime::entry_worker(module, reason, "octree_probe");
}
