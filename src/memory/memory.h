// Guarded access to the memory of the process: reading without a fault, code writes under a
// temporary protection change, and blocks of memory near code.
#pragma once
#include <cstddef>
#include <cstdint>

#include "memory/code_lock.h"

namespace bf::memory {

// True when every byte of the range can be read without a fault.
bool memory_readable(const void* address, std::uint64_t length);

enum class page_access : std::uint8_t { read, run };

// How many bytes from address on, up to length, lie in committed pages that are neither guard nor
// no-access pages (and, for run, are executable): the walk behind memory_readable, for callers
// that need to know where such bytes end.
std::uint64_t accessible_bytes(const void* address, std::uint64_t length, page_access need);

// What make_code_writable changed: the old protection of each page of the range, in order.
struct code_protection {
    static constexpr std::size_t page_size = 4096;
    static constexpr std::size_t max_pages = 16;  // 64 KiB; no code patch comes near it
    std::uint32_t old[max_pages];
    std::size_t pages = 0;
};

// The two halves of write_protected. make_code_writable gives the range read-write-execute
// protection page by page and keeps each page's old one; false, with every page as it was, when
// one page's protection cannot be changed or the range spans more than max_pages pages.
bool make_code_writable(void* address, std::size_t length, code_protection& saved);
// Puts each page's old protection back (the result is of no use to anyone) and flushes the
// instruction cache.
void put_protection_back(void* address, std::size_t length, const code_protection& saved);

// The one protected write of code: the range made writable, `write` run, the old protection put
// back and the instruction cache flushed, all under the process-wide code lock. False, with
// `write` not run, when the protection cannot be changed.
template <class Write>
bool write_protected(void* address, std::size_t length, Write&& write) {
    const code_lock_hold lock;
    code_protection saved;
    if (!make_code_writable(address, length, saved)) return false;
    write();
    put_protection_back(address, length, saved);
    return true;
}

// Copies bytes as code with write_protected; false (nothing written) when the protection cannot
// be changed.
bool write_code(void* address, const void* bytes, std::size_t length);

// Where to look for memory near code: the candidates first, first + step, ... (and first - step,
// ... when both_ways) for `count` steps, each asked for at exactly that address. Candidates in the
// lowest 64 KiB, or below address 0, are passed over.
struct near_search {
    std::uintptr_t first;
    std::uintptr_t step;
    std::size_t count;
    bool both_ways;
};

// The first block of `size` bytes (reserved and committed with `protection`) that the system
// grants at a candidate and that an instruction ending at `from` reaches with a 32-bit
// displacement; a block out of reach is given back. Null when no candidate gives one.
[[nodiscard]] void* allocate_near(const near_search& search, const void* from, std::size_t size, std::uint32_t protection);

}  // namespace bf::memory
