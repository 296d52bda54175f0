// The decoder on the forms that matter at function entries, and on the forms it must refuse.
// Portable: also built natively.
#include "patch/decoder.h"

#include "guarded_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using bf::patch::decode_instruction;
using bf::patch::decoded_instruction;

// Digits pair up across skipped spaces, so "48 8B" and "488B" both give 0x48 0x8B. An odd digit at
// the end is dropped without an error, and an empty string gives an empty vector, which one
// refused case relies on.
std::vector<std::uint8_t> hex(const char* text) {
    std::vector<std::uint8_t> out;
    std::string digits;
    for (const char* c = text; *c; ++c) {
        if (*c == ' ') continue;
        digits += *c;
        if (digits.size() == 2) {
            out.push_back(static_cast<std::uint8_t>(std::stoul(digits, nullptr, 16)));
            digits.clear();
        }
    }
    return out;
}

// The fields after bytes are the result expected from the decoder. disp_offset stays 0 when the
// instruction has neither a RIP-relative operand nor a 32-bit branch, so 0 means "none", not "at
// the first byte".
struct accepted_case {
    const char* bytes;
    std::uint64_t length;
    bool rip_relative;
    bool rel32_branch;
    // Index of the four displacement bytes, counted from the first prefix or opcode byte. In 48 8B
    // 05 10 20 30 40 they start at 3, after REX, opcode and ModRM; in F2 E8 10 20 30 40 the prefix
    // moves them from 1 to 2.
    std::uint64_t disp_offset;
    // For 70 to 7F this is the low four bits of the opcode: 74 gives 4 and 7F gives 15. EB has no
    // condition and gives -1.
    std::int32_t condition;  // -2 unless a short branch
};

// Length and displacement offset are checked separately because an immediate may follow the
// displacement. In 83 3D 10 20 30 40 05 the displacement takes bytes 2 to 5, but the processor
// counts it from the end of the instruction, at 7.
constexpr accepted_case accepted_cases[] = {
    // push rbp; mov [rsp+8], rbx; push rbx with an empty REX
    {"55", 1, false, false, 0, -2},
    {"48 89 5C 24 08", 5, false, false, 0, -2},
    {"40 53", 2, false, false, 0, -2},
    // stack set-up and stores with immediates
    {"48 83 EC 28", 4, false, false, 0, -2},
    {"48 81 EC 00 01 00 00", 7, false, false, 0, -2},
    {"C7 44 24 20 FF 00 00 00", 8, false, false, 0, -2},
    {"C6 40 1A 00", 4, false, false, 0, -2},
    // RIP-relative, with the displacement at the end and before an immediate
    {"48 8B 05 10 20 30 40", 7, true, false, 3, -2},
    {"83 3D 10 20 30 40 05", 7, true, false, 2, -2},
    {"80 3D 10 20 30 40 05", 7, true, false, 2, -2},
    {"48 C7 05 10 20 30 40 01 00 00 00", 11, true, false, 3, -2},
    {"4C 8D 05 F0 FF FF FF", 7, true, false, 3, -2},
    {"FF 25 00 10 00 00", 6, true, false, 2, -2},
    {"65 48 8B 05 08 00 00 00", 8, true, false, 4, -2},
    // SIB with an index and no base: an absolute displacement, not RIP-relative
    {"8D 0C 5D 10 20 30 40", 7, false, false, 0, -2},
    // test carries an immediate only for reg 0 and 1
    {"F6 45 10 01", 4, false, false, 0, -2},
    {"F6 55 10", 3, false, false, 0, -2},
    {"48 F7 C1 00 00 00 80", 7, false, false, 0, -2},
    // branches
    {"74 10", 2, false, false, 0, 4},
    {"7F F0", 2, false, false, 0, 15},
    {"EB 05", 2, false, false, 0, -1},
    {"0F 84 10 20 30 40", 6, false, true, 2, -2},
    {"E8 10 20 30 40", 5, false, true, 1, -2},
    {"E9 FB FF FF FF", 5, false, true, 1, -2},
    {"F2 E8 10 20 30 40", 6, false, true, 2, -2},
    // 66 shrinks the immediate unless REX.W is present
    {"66 C7 44 24 08 00 00", 7, false, false, 0, -2},
    {"66 B8 34 12", 4, false, false, 0, -2},
    {"66 48 B8 01 02 03 04 05 06 07 08", 11, false, false, 0, -2},
    {"48 B8 01 02 03 04 05 06 07 08", 10, false, false, 0, -2},
    {"66 68 34 12", 4, false, false, 0, -2},
    {"66 81 3D 10 20 30 40 34 12", 9, true, false, 3, -2},
    {"66 48 81 C4 00 01 00 00", 8, false, false, 0, -2},
    // two-byte opcodes found at entries: endbr64, movaps save, long nop, movzx, cmov, setcc
    {"F3 0F 1E FA", 4, false, false, 0, -2},
    {"0F 29 74 24 20", 5, false, false, 0, -2},
    {"66 0F 7F 7C 24 30", 6, false, false, 0, -2},
    {"66 0F 1F 44 00 00", 6, false, false, 0, -2},
    {"0F B6 05 10 20 30 40", 7, true, false, 3, -2},
    {"48 0F 44 C1", 4, false, false, 0, -2},
    {"0F 94 C0", 3, false, false, 0, -2},
    {"0F BA E0 03", 4, false, false, 0, -2},
    {"66 0F 70 C1 1B", 5, false, false, 0, -2},
    // lock on a memory destination of a lockable instruction
    {"F0 0F B1 0A", 4, false, false, 0, -2},
    {"F0 48 FF 01", 4, false, false, 0, -2},
    {"F0 83 05 10 20 30 40 01", 8, true, false, 3, -2},
};

TEST(DecoderTable, AcceptedFormsGiveTheirLengthAndRelativeOperands) {
    for (const accepted_case& c : accepted_cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<std::uint8_t> code = hex(c.bytes);
        // Taken before the padding is added, since the guarded runs below need the size of the
        // instruction alone.
        const std::size_t exact = code.size();
        code.resize(exact + 64, 0xCC);  // what follows must not change the result

        bf::patch::decoded_instruction d = decode_instruction(code.data(), code.data() + code.size());
        // A refusal ends the whole test at this form, because the fields would then hold only
        // defaults; the checks below let the loop go on.
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.length, c.length);
        // The length is compared with the table and with the number of bytes written, so a slip in
        // either column of a row shows up.
        EXPECT_EQ(d.length, exact);
        EXPECT_EQ(d.rip_relative, c.rip_relative);
        EXPECT_EQ(d.rel32_branch, c.rel32_branch);
        EXPECT_EQ(d.disp_offset, c.disp_offset);
        // The table has no column for short_branch: a condition other than -2 implies it, so -1
        // for EB counts as a short branch too.
        EXPECT_EQ(d.short_branch, c.condition != -2);
        EXPECT_EQ(d.condition, c.condition);

        // With the limit right after the instruction, and at every shorter place; the limit
        // is the start of an inaccessible page, so a read beyond it faults.
        static guarded_bytes guard;
        // One guard serves the whole loop, and each place() writes over the end of the same page,
        // so a pointer from an earlier call must not be used for its old bytes.
        const std::uint8_t* at = guard.place(code.data(), exact);
        d = bf::patch::decode_instruction(at, guard.end());
        EXPECT_EQ(d.length, exact) << "limit right after the instruction";
        // Every proper prefix must be refused, from no bytes at all to all but the last. 48 83 EC
        // 28 cut to three bytes lacks its immediate, so a decoder that reports 4 without comparing
        // with the limit fails here.
        for (std::size_t cut = 0; cut < exact; ++cut) {
            at = guard.place(code.data(), cut);
            d = decode_instruction(at, guard.end());
            EXPECT_FALSE(d.ok) << "limit at " << cut;
            EXPECT_EQ(d.length, 0u);
        }
    }
}

// A form may be a valid instruction for the processor and still belong here, as cpuid does: the
// table fixes what the decoder declines, not what the processor rejects.
struct refused_case {
    const char* bytes;
    // Only printed with a failure; it does not affect what is checked.
    const char* why;
    // Needed when the point is that bytes are missing. E9 10 20 30 followed by a zero of padding
    // would be a complete five-byte jump, so the limit has to stand right after the 30.
    bool limit_after_bytes = false;
};

// The row on length has eleven 66 prefixes and a five-byte mov, 16 bytes in all, one over the
// limit. It is padded like most others, so the refusal cannot come from running out of bytes.
constexpr refused_case refused_cases[] = {
    {"C4 E2 79 18 05 10 20 30 40", "three-byte VEX"},
    {"C5 F8 77", "two-byte VEX"},
    {"A8 01", "test al, imm8"},
    {"A9 01 00 00 00", "test eax, imm32"},
    {"04 01", "add al, imm8"},
    {"05 01 00 00 00", "add eax, imm32"},
    {"3C 01", "cmp al, imm8"},
    {"3D 01 00 00 00", "cmp eax, imm32"},
    {"12 C0", "adc r8, r/m8"},
    {"13 C0", "adc r32, r/m32"},
    {"E9 10 20 30", "cut by the limit", true},
    {"48 66 89 C0", "REX followed by a prefix is ignored by the processor"},
    {"40 F3 0F 1E FA", "REX followed by a prefix is ignored by the processor"},
    {"66 66 66 66 66 66 66 66 66 66 66 48 8B 44 24 08", "longer than 15 bytes"},
    {"66 E8 10 20 30 40", "66 on a call: vendors disagree on the displacement size"},
    {"66 E9 10 20 30 40", "66 on a jump"},
    {"66 0F 84 10 20 30 40", "66 on a near conditional branch"},
    {"66 74 10", "66 on a short branch truncates the target on some processors"},
    {"66 C3", "66 on a return"},
    {"66 FF E0", "66 on an indirect jump"},
    {"67 8B 05 10 20 30 40", "EIP-relative wraps at 32 bits"},
    {"F0 89 08", "lock on mov"},
    {"F0 01 C0", "lock on a register destination"},
    {"F0 90", "lock without ModRM"},
    {"62 F1 7C 48 28 C1", "EVEX"},
    {"8F 48 00 00 00", "XOP (8F with reg 1)"},
    {"C7 F8 10 20 30 40", "xbegin: a relative branch"},
    {"C6 F8 01", "xabort"},
    {"8D C0", "lea without memory"},
    {"FE D0", "FE with reg 2"},
    {"FF 18", "far call"},
    {"FF 2D 10 20 30 40", "far jump"},
    {"FF F8", "FF with reg 7"},
    {"0F 05", "two-byte opcode without ModRM"},
    {"0F A2", "cpuid: no ModRM"},
    {"0F 38 00 C1", "three-byte map 0F 38"},
    {"0F 3A 0F C1 08", "three-byte map 0F 3A"},
    {"0F 20 05", "mov from a control register ignores mod"},
    {"0F C2 C1 00", "cmpps carries an immediate"},
    {"0F 71 D0 01", "shift group with an immediate"},
    {"0F 0F C1 B4", "3DNow! with an opcode suffix"},
    {"F2 0F 28 C1", "movaps has no F2 form"},
    {"66 F3 0F 10 C1", "two mandatory prefixes"},
    {"0F BA 18 01", "0F BA with reg 4 to 7 only"},
    {"", "nothing before the limit", true},
    {"66 48", "prefixes up to the limit", true},
};

TEST(DecoderTable, RefusedFormsLeaveEveryFieldAtItsDefault) {
    for (const refused_case& c : refused_cases) {
        SCOPED_TRACE(std::string(c.bytes) + " (" + c.why + ")");
        std::vector<std::uint8_t> code = hex(c.bytes);
        const std::size_t exact = code.size();
        // The zeros give a form enough bytes to be read to its end, so it is refused for its kind
        // and not because the limit cut it short.
        code.resize(exact + 16, 0x00);
        // Padding follows unless the case is about the limit itself.
        static guarded_bytes guard;
        const std::size_t n = c.limit_after_bytes ? exact : code.size();
        // For the empty case n is 0 and place() returns the end itself, so the decoder gets an
        // empty range whose first byte is already inaccessible.
        const std::uint8_t* at = guard.place(code.data(), n);
        const bf::patch::decoded_instruction d = decode_instruction(at, guard.end());
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.length, 0u);
        EXPECT_FALSE(d.short_branch);
        // The default is -2 and not 0, because 0 is a real condition, that of opcode 70.
        EXPECT_EQ(d.condition, -2);
        EXPECT_FALSE(d.rel32_branch);
        EXPECT_FALSE(d.rip_relative);
        EXPECT_EQ(d.disp_offset, 0u);
    }
}

}  // namespace
