// Shared pieces of the hook engine tests: the fixture, the hand-assembled functions, a look into
// hook pages, and threads parked at a chosen instruction.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "patch/hook_control.h"

extern "C" {
std::uint64_t lr_push_sub(std::uint64_t);
std::uint64_t lr_sub7(std::uint64_t);
std::uint64_t lr_three_three(std::uint64_t, std::uint64_t);
std::uint64_t lr_three_four(std::uint64_t);
std::uint64_t lr_three_four_split(std::uint64_t);
std::uint64_t lr_jcc_beyond(std::uint64_t);
std::uint64_t lr_jcc_inside(std::uint64_t);
std::uint64_t lr_jmp_inside(std::uint64_t);
std::uint64_t lr_rip_load(std::uint64_t);
std::uint64_t lr_call_first(std::uint64_t);
std::uint64_t lr_cmp_rip_imm(std::uint64_t);
std::uint64_t lr_mov_rip_imm(std::uint64_t);
std::uint64_t lr_record_args(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t);
void lr_clobber_callback(std::uint64_t, std::uint64_t);
std::uint64_t lr_call_loaded(const void* function, const void* block);
void lr_spin();
void lr_park_done();
[[noreturn]] void lr_park_finish(std::uint64_t result);

extern std::uint64_t lr_data_quad;
extern std::uint8_t lr_data_byte;
extern std::uint64_t lr_data_store;
extern std::uint8_t lr_seen[96];
extern std::int32_t lr_callback_rsp_mod;
extern std::int32_t lr_callback_calls;
}

namespace hook_test {

// Every hook test starts and ends with no hook in the process.
class HookTest : public ::testing::Test {
protected:
    void SetUp() override { bf::patch::remove_all_hooks(0); }
    void TearDown() override { bf::patch::remove_all_hooks(0); }
};

// Success, or the failure's status and text.
inline ::testing::AssertionResult succeeds(bf::patch::hook_result result) {
    if (result.ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "status " << result.status() << ": " << result.text();
}

// A failure with this status and this text.
inline ::testing::AssertionResult refused(bf::patch::hook_result result, bf::patch::hook_status status,
                                          const char* text) {
    if (result.status() == status && std::strcmp(result.text(), text) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "status " << result.status() << ": \"" << result.text() << "\", not "
                                         << status << ": \"" << text << "\"";
}

using unary = std::uint64_t (*)(std::uint64_t);

// The committed private read-write-execute pages of the process: where hook pages lie.
std::size_t committed_hook_pages();

inline std::uint8_t* code(void* f) { return static_cast<std::uint8_t*>(f); }
template <class F>
std::uint8_t* code(F* f) {
    return reinterpret_cast<std::uint8_t*>(f);
}

// The hook page a patched location jumps to (its first byte must be E9).
inline std::uint8_t* page_of(const void* target) {
    const auto* p = static_cast<const std::uint8_t*>(target);
    if (p[0] != 0xE9) return nullptr;
    std::int32_t rel;
    std::memcpy(&rel, p + 1, 4);
    return const_cast<std::uint8_t*>(p) + 5 + rel;
}

inline std::uint64_t read64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline std::vector<std::uint8_t> bytes_at(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return std::vector<std::uint8_t>(b, b + n);
}

// A thread of its own, spinning, then given the instruction pointer and registers of a call in
// progress; the call's return lands in lr_park_done, which records the result and ends the thread.
struct parked_thread {
    HANDLE handle = nullptr;
    DWORD id = 0;
};

struct parked_state {
    std::uint8_t* rip = nullptr;
    std::uint64_t rcx = 0;
    std::uint64_t rax = 0;
    std::uint64_t rdx = 0;
    std::uint64_t r8 = 0;
    std::uint64_t r9 = 0;
    // rsp relative to the function's entry rsp (which holds the return address); negative below.
    std::int64_t rsp_offset = 0;
    // Quads written at entry rsp - 8 * (i + 1), for states inside a stub that pushed registers.
    std::vector<std::uint64_t> pushed;
};

// Starts the thread, suspends it and gives it the state; it stays suspended (count 1).
parked_thread park(const parked_state& state);
// A thread parked inside a callback page's stub during a call of a one-argument function with x:
// the argument registers pushed, the stub's frame below them, rdx, r8 and r9 loaded and eax
// cleared, as at the stub's call of the dispatcher (rip = page + callback_stub_call). With
// in_dispatcher, the call has just been made: the thread stands at the dispatcher's first
// instruction with its return address into the stub.
parked_thread park_in_stub(std::uint8_t* page, std::uint64_t x, bool in_dispatcher);
// Where a parked thread is now.
std::uint64_t parked_rip(const parked_thread& t);
// Resumes it, waits for its end, and gives the result of the parked call (false on time-out).
bool finish(parked_thread& t, std::uint64_t& result);

}  // namespace hook_test
