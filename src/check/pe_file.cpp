#include "check/pe_file.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/text.h"
#include "check/progress.h"

namespace bf::check {

namespace {

// ReadFile takes a 32-bit count, so a large file is read in pieces of at most 16 MiB.
constexpr DWORD read_chunk = 1u << 24;

pe_result failed(pe_error error, std::string text) {
    pe_result result;
    result.error = error;
    result.text = std::move(text);
    return result;
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// needed is the offset just past the record, so both numbers in the message can be compared
// directly.
std::string cut_at(std::uint64_t needed, std::uint64_t size, const char* what) {
    return std::string("truncated: ") + what + " needs the bytes up to " + hex(needed) + ", the file ends at " +
           hex(size);
}

// The system's words for an error code, with the code.
std::string error_text(const char* what, DWORD error) {
    wchar_t* words = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    std::wstring text(words != nullptr ? words : L"", n);
    if (words != nullptr) LocalFree(words);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    std::string result = std::string(what) + " (";
    if (!text.empty()) result += base::to_utf8(text) + ", ";
    return result + "error " + std::to_string(error) + ")";
}

// A header record at offset, when the file holds all of it.
template <class T>
bool header_at(const std::vector<std::uint8_t>& bytes, std::uint64_t offset, T& out) {
    // offset is 64-bit and comes from 32-bit header fields, so the sum cannot wrap.
    if (offset + sizeof(T) > bytes.size()) return false;
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

// The callback inside the code_reader that file_code builds; context is the pe_file it was built
// from.
bool read_code(const void* context, std::uint32_t rva, std::uint8_t* out, std::size_t length) {
    return read_at_rva(*static_cast<const pe_file*>(context), rva, out, length);
}

}  // namespace

pe_result read_pe_file(const std::wstring& path, progress* shown) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return failed(pe_error::folder, "it is a folder, not a file");
    // The game may be running and hold its executable open.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return failed(pe_error::missing, "no such file");
        return failed(pe_error::unreadable, error_text("cannot be opened", error));
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return failed(pe_error::unreadable, error_text("cannot be read", error));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
    const std::string work = reading_work(bytes.size());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(read_chunk, bytes.size() - done));
        DWORD got = 0;
        if (!ReadFile(handle, bytes.data() + done, want, &got, nullptr) || got == 0) break;
        done += got;
        if (shown != nullptr) shown->at(work, done, 2 * std::uint64_t{bytes.size()});
    }
    CloseHandle(handle);
    if (done != bytes.size()) return failed(pe_error::unreadable, "read error");
    return parse_pe_file(std::move(bytes));
}

pe_result parse_pe_file(std::vector<std::uint8_t> bytes) {
    const std::uint64_t size = bytes.size();
    if (size == 0) return failed(pe_error::not_pe32plus, "not a PE32+ executable: the file is empty");
    if (size < 2 || bytes[0] != 'M' || bytes[1] != 'Z')
        return failed(pe_error::not_pe32plus, "not a PE32+ executable: it does not begin with \"MZ\"");
    IMAGE_DOS_HEADER dos;
    if (!header_at(bytes, 0, dos)) return failed(pe_error::truncated, cut_at(sizeof dos, size, "the DOS header"));

    const std::uint64_t nt = static_cast<std::uint32_t>(dos.e_lfanew);
    DWORD signature = 0;
    if (!header_at(bytes, nt, signature))
        return failed(pe_error::truncated, cut_at(nt + sizeof signature, size, "the PE signature"));
    if (signature != IMAGE_NT_SIGNATURE)
        return failed(pe_error::not_pe32plus, "not a PE32+ executable: no \"PE\" signature at " + hex(nt));
    IMAGE_FILE_HEADER header;
    const std::uint64_t header_offset = nt + sizeof signature;
    if (!header_at(bytes, header_offset, header))
        return failed(pe_error::truncated, cut_at(header_offset + sizeof header, size, "the file header"));
    const std::uint64_t optional_offset = header_offset + sizeof header;
    WORD magic = 0;
    if (!header_at(bytes, optional_offset, magic))
        return failed(pe_error::truncated, cut_at(optional_offset + sizeof magic, size, "the optional header"));
    if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return failed(pe_error::not_pe32plus, "not a PE32+ executable: a 32-bit (PE32) executable");
    if (magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return failed(pe_error::not_pe32plus, "not a PE32+ executable: optional header magic " + hex(magic));
    // The fields up to the data directories; the directories themselves are not needed.
    constexpr std::size_t fixed_part = offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
    if (header.SizeOfOptionalHeader < fixed_part)
        return failed(pe_error::not_pe32plus,
                      "not a PE32+ executable: optional header of " + std::to_string(header.SizeOfOptionalHeader) +
                          " bytes");
    IMAGE_OPTIONAL_HEADER64 optional{};
    if (optional_offset + fixed_part > size)
        return failed(pe_error::truncated, cut_at(optional_offset + fixed_part, size, "the optional header"));
    std::memcpy(&optional, bytes.data() + optional_offset, fixed_part);

    const std::uint64_t table = optional_offset + header.SizeOfOptionalHeader;
    const std::uint64_t table_end = table + std::uint64_t{header.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER);
    if (table_end > size) return failed(pe_error::truncated, cut_at(table_end, size, "the section table"));
    if (optional.SizeOfHeaders > size)
        return failed(pe_error::truncated, cut_at(optional.SizeOfHeaders, size, "the headers"));

    pe_result result;
    result.file.machine = header.Machine;
    result.file.characteristics = header.Characteristics;
    for (unsigned i = 0; i < header.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER s;
        std::memcpy(&s, bytes.data() + table + i * sizeof s, sizeof s);
        pe_section section;
        section.name.assign(reinterpret_cast<const char*>(s.Name), strnlen(reinterpret_cast<const char*>(s.Name), 8));
        section.rva = s.VirtualAddress;
        section.file_offset = s.PointerToRawData;
        // The loader puts no more raw data in memory than the section's size there (0: the raw size).
        const std::uint32_t in_memory = s.Misc.VirtualSize;
        section.mapped = in_memory != 0 && in_memory < s.SizeOfRawData ? in_memory : s.SizeOfRawData;
        section.code = (s.Characteristics & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE)) != 0;
        const std::uint64_t raw_end = std::uint64_t{s.PointerToRawData} + s.SizeOfRawData;
        if (s.SizeOfRawData != 0 && raw_end > size)
            return failed(pe_error::truncated, cut_at(raw_end, size, ("section " + section.name).c_str()));
        result.file.sections.push_back(std::move(section));
    }
    result.file.bytes = std::move(bytes);
    return result;
}

// Copies section by section, so a range may run from one section into another that directly
// follows it. With 0x200 bytes mapped at 0x1000, a read of 0x20 at 0x11f0 takes 0x10 there and
// looks for a section holding 0x1200. If there is none, the result is false and out already holds
// the first part. A length of 0 succeeds at any RVA.
bool read_at_rva(const pe_file& file, std::uint32_t rva, std::uint8_t* out, std::size_t length) {
    // 64-bit, so that a range near the top of the RVA space does not wrap to 0.
    std::uint64_t at = rva;
    const std::uint64_t end = at + length;
    while (at < end) {
        const pe_section* holder = nullptr;
        for (const pe_section& s : file.sections) {
            if (at >= s.rva && at - s.rva < s.mapped) {
                holder = &s;
                break;
            }
        }
        if (holder == nullptr) return false;
        const std::uint64_t inside = at - holder->rva;
        const std::uint64_t here = std::min<std::uint64_t>(holder->mapped - inside, end - at);
        std::memcpy(out, file.bytes.data() + holder->file_offset + inside, here);
        out += here;
        at += here;
    }
    return true;
}

game::code_reader file_code(const pe_file& file) { return {&file, read_code}; }

}  // namespace bf::check
