/*
 * Checks the PE headers of an image in memory and derives its address span from them. The span
 * functions all go through the header check, so an image that it refuses comes out as an empty
 * span.
 */
#include "memory/image.h"

#include "memory/memory.h"

namespace bf::memory {

const IMAGE_NT_HEADERS64* image_headers(const void* base) {
    const auto* dos = static_cast<const IMAGE_DOS_HEADER*>(base);
    if (!dos || !memory_readable(dos, sizeof *dos) || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0)
        return nullptr;
    // e_lfanew is read from the image itself, so the headers it leads to need their own
    // readability check.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(static_cast<const std::uint8_t*>(base) + dos->e_lfanew);
    if (!memory_readable(nt, sizeof *nt) || nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return nullptr;
    return nt;
}

code_span image_span(const void* base) {
    const IMAGE_NT_HEADERS64* nt = image_headers(base);
    if (!nt) return {0, 0};
    const auto begin = reinterpret_cast<std::uint64_t>(base);
    return {begin, begin + nt->OptionalHeader.SizeOfImage};
}

code_span main_module_span() { return image_span(GetModuleHandleW(nullptr)); }

}  // namespace bf::memory
