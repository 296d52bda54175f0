/*
 * Builds the file in two passes over the sections. The first gives each one a file offset and adds
 * up the total, so that the buffer gets its full size at once; the second writes the section
 * headers and raw data at those offsets. The DOS and NT headers go to fixed places in between.
 */
#include "tiny_pe.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace bf::test {

tiny_pe make_tiny_pe(const std::vector<tiny_section>& sections, std::uint8_t (*fill)(std::uint32_t offset)) {
    constexpr std::uint32_t nt = 0x40;
    constexpr std::uint32_t headers = 0x200;
    tiny_pe pe;
    std::uint32_t end = headers;
    for (const tiny_section& s : sections) {
        pe.raw_offsets.push_back(end);
        // Rounds up to 0x100: a raw size of 0x180 takes 0x200 bytes of the file, 0x10 takes 0x100.
        end += (s.raw_size + 0xFF) & ~0xFFu;
    }
    pe.bytes.assign(end, 0);

    IMAGE_DOS_HEADER dos{};
    dos.e_magic = IMAGE_DOS_SIGNATURE;
    dos.e_lfanew = nt;
    std::memcpy(pe.bytes.data(), &dos, sizeof dos);
    IMAGE_NT_HEADERS64 headers64{};
    headers64.Signature = IMAGE_NT_SIGNATURE;
    headers64.FileHeader.Machine = IMAGE_FILE_MACHINE_AMD64;
    headers64.FileHeader.NumberOfSections = static_cast<WORD>(sections.size());
    headers64.FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER64);
    headers64.FileHeader.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_LARGE_ADDRESS_AWARE;
    headers64.OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    headers64.OptionalHeader.SectionAlignment = 0x10;
    headers64.OptionalHeader.FileAlignment = 0x10;
    headers64.OptionalHeader.SizeOfHeaders = headers;
    headers64.OptionalHeader.SizeOfImage = 0x4000;
    std::memcpy(pe.bytes.data() + nt, &headers64, sizeof headers64);

    // The table begins at 0x40 + 0x108 = 0x148. That leaves 0xB8 bytes below 0x200, room for four
    // headers of 40 bytes; a fifth would run into the first section's raw data.
    std::uint32_t table = nt + sizeof headers64;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const tiny_section& s = sections[i];
        IMAGE_SECTION_HEADER h{};
        std::memcpy(h.Name, s.name, std::min(std::strlen(s.name), sizeof h.Name));
        h.Misc.VirtualSize = s.virtual_size;
        h.VirtualAddress = s.rva;
        h.SizeOfRawData = s.raw_size;
        h.PointerToRawData = pe.raw_offsets[i];
        h.Characteristics = s.code ? IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ
                                   : IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ;
        std::memcpy(pe.bytes.data() + table + i * sizeof h, &h, sizeof h);
        // Only raw_size bytes are filled; the padding up to the next section stays zero.
        for (std::uint32_t k = 0; k < s.raw_size; ++k) pe.bytes[pe.raw_offsets[i] + k] = fill(pe.raw_offsets[i] + k);
    }
    return pe;
}

}  // namespace bf::test
