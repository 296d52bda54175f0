// Code writes under a temporary protection change, page by page: one change over pages of
// different protection would report the first page's old protection and put it back on all.
#include <algorithm>
#include <cstring>

#include <windows.h>

#include "memory/memory.h"

namespace bf::memory {

namespace {

constexpr std::uintptr_t page_size = code_protection::page_size;

// The part of [address, address + length) that lies in the range's page number i.
struct page_part {
    void* start;
    std::size_t length;
};

page_part part_of(void* address, std::size_t length, std::size_t i) {
    const auto begin = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t page = begin / page_size * page_size + i * page_size;
    const std::uintptr_t from = std::max(begin, page);
    const std::uintptr_t to = std::min(begin + length, page + page_size);
    return {reinterpret_cast<void*>(from), to - from};
}

std::size_t pages_of(const void* address, std::size_t length) {
    if (length == 0) return 0;
    const auto begin = reinterpret_cast<std::uintptr_t>(address);
    return (begin + length - 1) / page_size - begin / page_size + 1;
}

void put_back(void* address, std::size_t length, const code_protection& saved, std::size_t pages) {
    for (std::size_t i = 0; i < pages; ++i) {
        const page_part part = part_of(address, length, i);
        DWORD ignored = 0;
        VirtualProtect(part.start, part.length, saved.old[i], &ignored);
    }
}

}  // namespace

bool make_code_writable(void* address, std::size_t length, code_protection& saved) {
    saved.pages = 0;
    const std::size_t pages = pages_of(address, length);
    if (pages > code_protection::max_pages) return false;
    for (std::size_t i = 0; i < pages; ++i) {
        const page_part part = part_of(address, length, i);
        DWORD old = 0;
        if (!VirtualProtect(part.start, part.length, PAGE_EXECUTE_READWRITE, &old)) {
            put_back(address, length, saved, i);
            return false;
        }
        saved.old[i] = old;
    }
    saved.pages = pages;
    return true;
}

void put_protection_back(void* address, std::size_t length, const code_protection& saved) {
    put_back(address, length, saved, saved.pages);
    FlushInstructionCache(GetCurrentProcess(), address, length);
}

bool write_code(void* address, const void* bytes, std::size_t length) {
    return write_protected(address, length, [&] { std::memcpy(address, bytes, length); });
}

}  // namespace bf::memory
