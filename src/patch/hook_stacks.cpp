// Waiting until no thread returns into an image any more: the other threads held, each one's
// stack unwound from its instruction pointer.
//
// While the threads are held nothing here may wait for another thread (see hook_threads.cpp).
// The system's unwind table lookup takes the loader's lock, which a held thread may own, so the
// function entries are looked up here in the image's own exception directory; the unwind itself
// reads only the image and the stack.
#include <chrono>
#include <mutex>

#include <windows.h>

#include "memory/image.h"
#include "memory/memory.h"
#include "patch/hook_control.h"
#include "patch/hook_engine.h"
#include "patch/thread_walk.h"

namespace bf::patch {
namespace hook_engine {
namespace {

constexpr std::size_t frame_limit = 256;
constexpr DWORD look_again_ms = 5;

alignas(16) CONTEXT walked;

// The unwind entry of the function that holds ip, from the exception directory of the image it
// lies in; null for code outside an image and for a leaf function.
const RUNTIME_FUNCTION* function_at(std::uint64_t ip, std::uint64_t& image) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(ip), &info, sizeof info) == 0 || info.Type != MEM_IMAGE)
        return nullptr;
    const auto* base = static_cast<const std::uint8_t*>(info.AllocationBase);
    const IMAGE_NT_HEADERS64* nt = memory::image_headers(base);
    if (!nt || nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXCEPTION) return nullptr;
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXCEPTION];
    const std::size_t count = directory.Size / sizeof(RUNTIME_FUNCTION);
    const auto* table = reinterpret_cast<const RUNTIME_FUNCTION*>(base + directory.VirtualAddress);
    if (count == 0 || !memory::memory_readable(table, count * sizeof *table)) return nullptr;
    const auto rva = static_cast<DWORD>(ip - reinterpret_cast<std::uint64_t>(base));
    std::size_t low = 0, high = count;  // the entries are sorted by their begin
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (rva < table[mid].BeginAddress)
            high = mid;
        else if (rva >= table[mid].EndAddress)
            low = mid + 1;
        else {
            image = reinterpret_cast<std::uint64_t>(base);
            return &table[mid];
        }
    }
    return nullptr;
}

bool in_hook_page(std::uint64_t ip) {
    for (const hook_record& r : hook_list())
        if (memory::code_span{reinterpret_cast<std::uint64_t>(r.page),
                              reinterpret_cast<std::uint64_t>(r.page) + page_size}
                .holds(ip))
            return true;
    for (const inert_page& p : inert_pages())
        if (memory::code_span{reinterpret_cast<std::uint64_t>(p.page),
                              reinterpret_cast<std::uint64_t>(p.page) + page_size}
                .holds(ip))
            return true;
    return false;
}

// The thread's stack: from the bottom of its reservation up to its base.
bool stack_of(HANDLE thread, memory::code_span& stack) {
    thread_basic_information info;
    if (!query_thread_basics(thread, info) || !memory::memory_readable(info.teb, sizeof(NT_TIB))) return false;
    const auto top = reinterpret_cast<std::uint64_t>(info.teb->StackBase);
    MEMORY_BASIC_INFORMATION region;
    if (top == 0 || VirtualQuery(reinterpret_cast<const void*>(top - 1), &region, sizeof region) == 0) return false;
    stack = {reinterpret_cast<std::uint64_t>(region.AllocationBase), top};
    return true;
}

bool started_at(HANDLE thread, const void* start) { return start && thread_start_address(thread) == start; }

// Whether the held thread runs in the image or returns into it (or runs in a hook page, on its
// way there or back); a thread whose context or stack cannot be read counts as one that does.
bool inside(HANDLE thread, const memory::code_span& image) {
    memory::code_span stack{};
    walked.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    if (!GetThreadContext(thread, &walked) || !stack_of(thread, stack)) return true;
    if (in_hook_page(walked.Rip)) return true;
    for (std::size_t frame = 0; frame < frame_limit; ++frame) {
        const std::uint64_t ip = walked.Rip;
        if (image.holds(ip)) return true;
        if (ip == 0 || !stack.holds(walked.Rsp)) return false;
        // A return address may follow a call that ends its function: the call is what counts.
        std::uint64_t base = 0;
        const RUNTIME_FUNCTION* function = function_at(frame == 0 ? ip : ip - 1, base);
        if (function) {
            void* handler_data = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, ip, const_cast<RUNTIME_FUNCTION*>(function), &walked,
                             &handler_data, &establisher, nullptr);
        } else {
            // A leaf: its return address is where the stack pointer points.
            if (!memory::memory_readable(reinterpret_cast<const void*>(walked.Rsp), sizeof(std::uint64_t)))
                return false;
            walked.Rip = *reinterpret_cast<const std::uint64_t*>(walked.Rsp);
            walked.Rsp += sizeof(std::uint64_t);
        }
    }
    return false;
}

// One look at every other thread (hook lock held).
bool any_thread_inside(const memory::code_span& image, const void* excluded_start) {
    const std::uint64_t skipped_before = hook_threads_skipped();
    const std::size_t held = hold_threads();
    bool found = false;
    for (std::size_t i = 0; i < held && !found; ++i) {
        HANDLE thread = held_thread(i);
        if (!started_at(thread, excluded_start)) found = inside(thread, image);
    }
    release_threads();
    // A thread that could not be held might be anywhere.
    return found || hook_threads_skipped() != skipped_before;
}

}  // namespace
}  // namespace hook_engine

bool wait_for_threads_to_leave(const void* image_base, const void* excluded_start, std::uint32_t wait_ms) {
    using namespace hook_engine;
    const memory::code_span image = memory::image_span(image_base);
    if (image.begin == 0) return false;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        {
            const ULONGLONG now = GetTickCount64();
            const auto left = static_cast<std::uint32_t>(now < start + wait_ms ? start + wait_ms - now : 0);
            const engine_hold hold(left);
            if (hold.held() && !any_thread_inside(image, excluded_start)) return true;
        }
        if (GetTickCount64() >= start + wait_ms) return false;
        Sleep(look_again_ms);
    }
}

}  // namespace bf::patch
