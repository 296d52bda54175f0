// The file reader on small PE32+ files made in memory: which bytes the loader would put at an RVA,
// and what is wrong with a file that is not a PE32+ executable or is cut short.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/pe_file.h"
#include "test_support.h"
#include "tiny_pe.h"

namespace {

using bf::check::pe_error;
using bf::check::pe_result;
using bf::test::tiny_section;

// Every byte of the file tells where it came from.
std::uint8_t by_offset(std::uint32_t offset) { return static_cast<std::uint8_t>(offset * 7 + 3); }

// .text maps fewer bytes than its raw data, .data has more room in memory than raw data,
// .a and .b follow each other by RVA but not in the file.
const std::vector<tiny_section> sections = {
    {".text", 0x1000, 0x180, 0x200, true},
    {".data", 0x2000, 0x300, 0x100, false},
    {".a", 0x3000, 0x10, 0x10, true},
    {".b", 0x3010, 0x10, 0x10, true},
};

TEST(PeFile, ReadsTheBytesTheLoaderPutsAtAnRva) {
    // by_offset fills the file with values that repeat only every 256 bytes, as 7 is odd, so a
    // byte read from a nearby wrong offset is noticed.
    const bf::test::tiny_pe pe = bf::test::make_tiny_pe(sections, by_offset);
    const pe_result parsed = bf::check::parse_pe_file(pe.bytes);
    ASSERT_EQ(parsed.error, pe_error::none) << parsed.text;
    ASSERT_EQ(parsed.file.sections.size(), 4u);

    // The file offset of each byte expected at an RVA; none where no byte can be read.
    auto offset_of = [&](std::uint32_t rva) -> std::uint32_t {
        // Works out the expected offset from the section list and the raw offsets of the builder,
        // without using the reader under test.
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const tiny_section& s = sections[i];
            // A byte needs both room in memory and raw data. .text ends at 0x1180 although it has
            // 0x200 raw bytes, and .data at 0x2100 although it has 0x300 in memory.
            const std::uint32_t mapped = std::min(s.virtual_size, s.raw_size);
            if (rva >= s.rva && rva - s.rva < mapped) return pe.raw_offsets[i] + rva - s.rva;
        }
        ADD_FAILURE() << "no byte at " << rva;
        return 0;
    };
    struct row {
        const char* what;
        std::uint32_t rva;
        std::size_t length;
        bool readable;
    };
    // The read at 0x300c takes four bytes from .a and four from .b, which lie apart in the file,
    // so a single copy would get the second half wrong. The last row would run past 32 bits and
    // wrap round to low RVAs; it must be refused.
    const row rows[] = {
        {"inside a section", 0x1010, 16, true},
        {"the last byte that the loader maps", 0x117f, 1, true},
        {"into raw data beyond the size in memory", 0x117f, 2, false},
        {"the last raw byte of a section with more room in memory", 0x20ff, 1, true},
        {"room in memory without raw data", 0x2100, 1, false},
        {"across two sections next to each other by RVA", 0x300c, 8, true},
        {"the headers, which are no section", 0x0, 4, false},
        {"past the last section", 0x301c, 8, false},
        {"near the end of the RVA space", 0xfffffff8, 16, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::uint8_t out[64];
        // Filled with a fixed value, so that bytes the reader leaves unwritten do not hold what
        // happens to be on the stack.
        std::memset(out, 0xEE, sizeof out);
        ASSERT_EQ(bf::check::read_at_rva(parsed.file, r.rva, out, r.length), r.readable);
        // For a refused read only the return value matters; what out holds then is left open.
        if (!r.readable) continue;
        for (std::size_t i = 0; i < r.length; ++i)
            EXPECT_EQ(out[i], pe.bytes[offset_of(r.rva + static_cast<std::uint32_t>(i))]) << "byte " << i;
    }
    EXPECT_TRUE(parsed.file.sections[0].code);
    EXPECT_FALSE(parsed.file.sections[1].code);
}

TEST(PeFile, NamesWhatIsWrongWithAFileThatCannotBeChecked) {
    const bf::test::tiny_pe pe = bf::test::make_tiny_pe(sections, by_offset);
    const std::vector<std::uint8_t>& good = pe.bytes;
    // Gives the first n bytes of the valid file, as if a download or copy had stopped there.
    auto cut = [&](std::size_t n) { return std::vector<std::uint8_t>(good.begin(), good.begin() + n); };
    // Overwrites bytes in a copy and keeps its length, so the rows that use it fail for the
    // changed bytes and not for a missing end.
    auto changed = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
        std::vector<std::uint8_t> copy = good;
        std::memcpy(copy.data() + at, bytes.data(), bytes.size());
        return copy;
    };
    // The DOS header takes 0x40 bytes, the PE signature 4 and the file header 20, which puts the
    // magic at 0x58.
    const std::uint32_t magic_at = 0x40 + 4 + sizeof(IMAGE_FILE_HEADER);
    const std::uint32_t last_raw = pe.raw_offsets.back();
    // The texts of the last row are fixed strings built on this offset: .b has 0x10 raw bytes and
    // so needs the file up to 0x610, and the cut leaves 0x608. A new layout in the builder stops
    // the test here first.
    ASSERT_EQ(last_raw, 0x600u);
    struct row {
        const char* what;
        std::vector<std::uint8_t> bytes;
        pe_error error;
        std::string text;
    };
    // The rows follow the order in which the reader needs the parts of the file. The optional
    // header is asked for up to 0xc8, 0x70 bytes from 0x58, which is its fixed part without the
    // data directories. The section table starts at 0x148 and ends after four headers of 40 bytes
    // at 0x1e8.
    const row rows[] = {
        {"empty", {}, pe_error::not_pe32plus, "not a PE32+ executable: the file is empty"},
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, pe_error::not_pe32plus,
         "not a PE32+ executable: it does not begin with \"MZ\""},
        {"MZ alone", cut(2), pe_error::truncated,
         "truncated: the DOS header needs the bytes up to 0x40, the file ends at 0x2"},
        {"the DOS header alone", cut(0x40), pe_error::truncated,
         "truncated: the PE signature needs the bytes up to 0x44, the file ends at 0x40"},
        {"no PE signature", changed(0x40, {'P', 'F'}), pe_error::not_pe32plus,
         "not a PE32+ executable: no \"PE\" signature at 0x40"},
        {"a 32-bit executable", changed(magic_at, {0x0b, 0x01}), pe_error::not_pe32plus,
         "not a PE32+ executable: a 32-bit (PE32) executable"},
        {"cut in the optional header", cut(0x80), pe_error::truncated,
         "truncated: the optional header needs the bytes up to 0xc8, the file ends at 0x80"},
        {"cut in the section table", cut(0x150), pe_error::truncated,
         "truncated: the section table needs the bytes up to 0x1e8, the file ends at 0x150"},
        {"cut in the last section's raw data", cut(last_raw + 8), pe_error::truncated,
         "truncated: section .b needs the bytes up to 0x610, the file ends at 0x608"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const pe_result parsed = bf::check::parse_pe_file(r.bytes);
        EXPECT_EQ(parsed.error, r.error);
        EXPECT_EQ(parsed.text, r.text);
    }
    // The other side of the last boundary: a file that ends exactly with the last section's raw
    // data is complete.
    EXPECT_EQ(bf::check::parse_pe_file(cut(last_raw + 0x10)).error, pe_error::none);
}

TEST(PeFile, TellsAMissingFileFromOneThatCannotBeRead) {
    const std::wstring dir = bf::test::fresh_temp_dir(L"pefile");
    const pe_result missing = bf::check::read_pe_file(dir + L"\\brinefold64.exe");
    EXPECT_EQ(missing.error, pe_error::missing);
    EXPECT_EQ(missing.text, "no such file");
    EXPECT_EQ(bf::check::read_pe_file(dir + L"\\no folder\\brinefold64.exe").error, pe_error::missing);
    const pe_result folder = bf::check::read_pe_file(dir);
    EXPECT_EQ(folder.error, pe_error::folder);
    EXPECT_EQ(folder.text, "it is a folder, not a file");
    // Held open by a program that shares it with no one.
    const std::wstring held_path = dir + L"\\held.exe";
    ASSERT_TRUE(bf::test::write_file(held_path, "MZ"));
    HANDLE held = CreateFileW(held_path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const pe_result locked = bf::check::read_pe_file(held_path);
    CloseHandle(held);
    EXPECT_EQ(locked.error, pe_error::unreadable);
    EXPECT_EQ(locked.text.rfind("cannot be opened (", 0), 0u) << locked.text;

    const bf::test::tiny_pe pe = bf::test::make_tiny_pe(sections, by_offset);
    ASSERT_TRUE(bf::test::write_file(dir + L"\\tiny.exe", std::string(pe.bytes.begin(), pe.bytes.end())));
    const pe_result read = bf::check::read_pe_file(dir + L"\\tiny.exe");
    ASSERT_EQ(read.error, pe_error::none) << read.text;
    EXPECT_EQ(read.file.bytes, pe.bytes);
    EXPECT_EQ(read.file.machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(read.file.characteristics, IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_LARGE_ADDRESS_AWARE);
}

}  // namespace
