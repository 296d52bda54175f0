// The process-wide lock on the game's code. Every mod of the family links its own copy of the
// runtime, so one game holds several hook engines that know nothing of each other; each copy takes
// this one lock, a named mutex whose name carries the process id, around whatever reads code that
// it is about to change, changes a page's protection, writes or restores code, or holds the
// process's other threads. Two copies therefore never interleave a protection change with the
// other's write, never decode bytes that change under them, never both find a place untouched and
// both patch it, and never suspend each other.
//
// The mutex is recursive for its owner: a feature that holds it across its checks and writes calls
// the hook engine and the protected write, which take it again. Taken before any lock of the
// engine's own, never after one.
#pragma once
#include <cstdint>

namespace bf::memory {

// The name every copy opens: "Local\BrinefoldMods.CodeLock.<process id in decimal>".
inline constexpr wchar_t code_lock_prefix[] = L"Local\\BrinefoldMods.CodeLock.";

inline constexpr std::uint32_t wait_forever = 0xFFFFFFFF;

// Takes the lock, waiting at most wait_ms; false when it was not taken. A lock whose owner ended
// without giving it back (a thread stopped at the process's end) counts as taken.
[[nodiscard]] bool take_code_lock(std::uint32_t wait_ms = wait_forever);
void give_code_lock();

// Held from construction to destruction, when it could be taken in time.
class [[nodiscard]] code_lock_hold {
public:
    explicit code_lock_hold(std::uint32_t wait_ms = wait_forever) : held_(take_code_lock(wait_ms)) {}
    ~code_lock_hold() {
        if (held_) give_code_lock();
    }
    code_lock_hold(const code_lock_hold&) = delete;
    code_lock_hold& operator=(const code_lock_hold&) = delete;
    bool held() const { return held_; }

private:
    bool held_;
};

// The system's loader lock, held from construction to destruction, around a call of the system
// that keeps state for the whole process which the process's end must not cut in the middle of
// changing: the end takes the loader lock before it stops the other threads, so it waits for the
// call. The settings reader's cache of files is such a state: the end frees it, and under Wine a
// cache left half changed by a stopped thread made that free spin for good.
class [[nodiscard]] loader_lock_hold {
public:
    loader_lock_hold();
    ~loader_lock_hold();
    loader_lock_hold(const loader_lock_hold&) = delete;
    loader_lock_hold& operator=(const loader_lock_hold&) = delete;

private:
    bool held_;
    unsigned long long cookie_;
};

}  // namespace bf::memory
