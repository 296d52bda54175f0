// The game-place primitives: checks that read through the guarded reader, writes through the one
// protected write, and the detour set's roll-back.
#include "patch/game_place.h"

#include <cstring>

#include "game/module.h"
#include "memory/memory.h"
#include "patch/code_bytes.h"

namespace bf::patch {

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
    if (call[0] != 0xE8 || callee == nullptr) return place_result::differs;
    const auto displacement = static_cast<std::int32_t>(get32(call + 1));
    return call + 5 + displacement == callee ? place_result::holds : place_result::differs;
}

place_result code_patch::apply(void* at, const void* bytes, std::size_t length) {
    if (at == nullptr) return place_result::no_address;
    if (length > longest) return place_result::write_failed;  // more than a patch remembers: not written
    if (!memory::memory_readable(at, length)) return place_result::unreadable;
    std::memcpy(before_, at, length);
    if (!memory::write_code(at, bytes, length)) return place_result::write_failed;
    std::memcpy(written_, bytes, length);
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
    at_ = nullptr;
    if (ours != place_result::holds) return ours;
    return memory::write_code(at, before_, length_) ? place_result::holds : place_result::write_failed;
}

detour_set_result install_detours(std::span<const detour_row> rows, std::span<void*> targets) {
    for (std::size_t row = 0; row < rows.size(); ++row) {
        void* target = game::game_address(rows[row].rva);
        const hook_result placed = install_detour(target, rows[row].wrapper, rows[row].trampoline);
        if (!placed.ok()) {
            static_cast<void>(remove_detours(rows.first(row), targets.first(row)));
            return {rows[row].rva, placed};
        }
        targets[row] = target;
    }
    return {};
}

detour_set_result remove_detours(std::span<const detour_row> rows, std::span<void*> targets) {
    detour_set_result first_failure;
    for (std::size_t row = rows.size(); row-- > 0;) {
        void*& target = targets[row];
        if (target == nullptr) continue;
        const hook_result removed = remove_detour(target, rows[row].wrapper);
        if (!removed.ok() && first_failure.ok()) first_failure = {rows[row].rva, removed};
        target = nullptr;
    }
    return first_failure;
}

}  // namespace bf::patch
