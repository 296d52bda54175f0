// The game-place primitives: checks that read through the guarded reader, writes through the one
// protected write, and the detour sets as batches of the hook engine.
#include "patch/game_place.h"

#include <cstring>
#include <vector>

#include "game/module.h"
#include "memory/memory.h"
#include "patch/code_bytes.h"

namespace bf::patch {

// Null and readability are settled before memcmp touches the bytes, so a place that is not mapped
// gives an answer instead of a fault.
place_result check_bytes(const void* at, const void* expected, std::size_t length) {
    if (at == nullptr) return place_result::no_address;
    if (!memory::memory_readable(at, length)) return place_result::unreadable;
    return std::memcmp(at, expected, length) == 0 ? place_result::holds : place_result::differs;
}

place_result check_place(std::uint32_t rva, const void* expected, std::size_t length) {
    return check_bytes(game::game_address(rva), expected, length);
}

place_result check_call(const void* at, const void* callee) {
    if (at == nullptr) return place_result::no_address;
    if (!memory::memory_readable(at, 5)) return place_result::unreadable;
    const auto* call = static_cast<const std::uint8_t*>(at);
    // A null callee answers differs even when the opcode is E8, so an unresolved function never
    // counts as a match.
    if (call[0] != 0xE8 || callee == nullptr) return place_result::differs;
    const auto displacement = static_cast<std::int32_t>(get32(call + 1));
    // The displacement is signed and counts from the end of the five-byte call: at 0x1000 with
    // displacement 0x20 the call reaches 0x1025, and with -5 it reaches itself.
    return call + 5 + displacement == callee ? place_result::holds : place_result::differs;
}

place_result code_patch::apply(void* at, const void* bytes, std::size_t length) {
    if (at == nullptr) return place_result::no_address;
    if (length > longest) return place_result::write_failed;  // more than a patch remembers: not written
    if (!memory::memory_readable(at, length)) return place_result::unreadable;
    // The old bytes have to be copied before the write replaces them; restore has no other source
    // for them.
    std::memcpy(before_, at, length);
    if (!memory::write_code(at, bytes, length)) return place_result::write_failed;
    std::memcpy(written_, bytes, length);
    // Set only after the write succeeded, because applied, still_ours and restore all take a
    // non-null at_ to mean a patch is in place.
    at_ = static_cast<std::uint8_t*>(at);
    length_ = static_cast<std::uint8_t>(length);
    return place_result::holds;
}

place_result code_patch::still_ours() const {
    return at_ == nullptr ? place_result::no_address : check_bytes(at_, written_, length_);
}

place_result code_patch::restore() {
    const place_result ours = still_ours();
    std::uint8_t* const at = at_;
    // Cleared before the outcome is looked at, so the patch is given up on each path, a failed
    // write included; a second restore answers no_address.
    at_ = nullptr;
    if (ours != place_result::holds) return ours;
    return memory::write_code(at, before_, length_) ? place_result::holds : place_result::write_failed;
}

detour_set_result install_detours(std::span<const detour_row> rows, std::span<void*> targets) {
    // One batch: the feature's threads-held pause is paid once, not once per row.
    std::vector<detour_request> requests(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row)
        requests[row] = {game::game_address(rows[row].rva), rows[row].wrapper, rows[row].trampoline};
    const hook_batch_result placed = install_detour_batch(requests);
    // Needs targets to be at least as long as rows. The nulls left by a failed batch make a later
    // remove_detours skip those rows.
    for (std::size_t row = 0; row < rows.size(); ++row) targets[row] = placed.ok() ? requests[row].target : nullptr;
    if (!placed.ok()) return {rows[placed.failed].rva, placed.hook};
    return {};
}

detour_set_result remove_detours(std::span<const detour_row> rows, std::span<void*> targets) {
    std::vector<detour_request> requests;
    // Skipped rows shift the request indexes: with targets {A, null, C} row_of is {0, 2}, so a
    // failure at request 1 is reported with the rva of row 2.
    std::vector<std::size_t> row_of;  // the row behind each request
    requests.reserve(rows.size());
    row_of.reserve(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (targets[row] == nullptr) continue;
        requests.push_back({targets[row], rows[row].wrapper, rows[row].trampoline});
        row_of.push_back(row);
        // Nulled before the batch runs, whatever it answers, so a repeated call does not ask for
        // the same detour again.
        targets[row] = nullptr;
    }
    const hook_batch_result removed = remove_detour_batch(requests);
    if (!removed.ok()) return {rows[row_of[removed.failed]].rva, removed.hook};
    return {};
}

}  // namespace bf::patch
