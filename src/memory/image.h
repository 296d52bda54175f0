// A loaded image as its own PE headers describe it: the headers, checked before they are trusted,
// and the span of addresses it covers. The main module is the game's executable.
#pragma once
#include <cstdint>

#include <windows.h>

namespace bf::memory {

// A span of addresses, [begin, end).
struct code_span {
    std::uint64_t begin;
    std::uint64_t end;
    bool holds(std::uint64_t at) const { return at >= begin && at < end; }
};

// The 64-bit headers of the image loaded at base, or null when the bytes there are not readable
// or not those of a PE32+ image.
const IMAGE_NT_HEADERS64* image_headers(const void* base);

// The image's span from its base over SizeOfImage bytes; {0, 0} when image_headers refuses it.
code_span image_span(const void* base);

// The span of the process's main module.
code_span main_module_span();

}  // namespace bf::memory
