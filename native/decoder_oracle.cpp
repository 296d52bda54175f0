/*
 * Judges the project's decoder on one byte string at a time, with Zydis as the reference. A string
 * goes through the decoder first, and a refusal is only checked for leftover field values. An
 * accepted instruction is read by Zydis in Intel and in AMD mode; the two readings must agree
 * before one of them is compared field by field with the decoder's result. Last, the decoder must
 * refuse the same instruction at every shorter limit. The first reason found is recorded in the
 * caller's tally, so a string adds at most one failure.
 */
#include "decoder_oracle.h"

#include "guarded_bytes.h"
#include "patch/decoder.h"

#include <Zydis/Zydis.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace decoder_check {
namespace {

// Limits only the recorded text; the failure count goes on.
constexpr std::size_t max_reported = 40;

// Both decoders are set up for 64-bit code and differ only in the AMD branch mode. Without a
// working reference no result would mean anything, so a failed setup aborts.
struct zydis_pair {
    ZydisDecoder intel, amd;
    zydis_pair() {
        if (!ZYAN_SUCCESS(ZydisDecoderInit(&intel, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64)) ||
            !ZYAN_SUCCESS(ZydisDecoderInit(&amd, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64)) ||
            !ZYAN_SUCCESS(ZydisDecoderEnableMode(&amd, ZYDIS_DECODER_MODE_AMD_BRANCHES, ZYAN_TRUE)))
            std::abort();
    }
};

// What Zydis says about one instruction, in the decoder's terms.
struct reference {
    bool ok = false;
    ZydisDecodedInstruction insn{};
    bool rip_relative = false;
    std::uint64_t rip_disp_offset = 0;
    int relative_imm_size = 0;  // 0 when there is no relative immediate
    std::uint64_t relative_imm_offset = 0;
    int condition = -2;          // the short branch's condition as the decoder numbers it
};

// 0 to 15 are the low four bits of the short jump's opcode: JZ is 0x74 and gives 4. Unconditional
// JMP is -1. LOOP and JRCXZ also have 8-bit relative immediates and end at -3.
int condition_of(ZydisMnemonic m) {
    switch (m) {
    case ZYDIS_MNEMONIC_JO: return 0;
    case ZYDIS_MNEMONIC_JNO: return 1;
    case ZYDIS_MNEMONIC_JB: return 2;
    case ZYDIS_MNEMONIC_JNB: return 3;
    case ZYDIS_MNEMONIC_JZ: return 4;
    case ZYDIS_MNEMONIC_JNZ: return 5;
    case ZYDIS_MNEMONIC_JBE: return 6;
    case ZYDIS_MNEMONIC_JNBE: return 7;
    case ZYDIS_MNEMONIC_JS: return 8;
    case ZYDIS_MNEMONIC_JNS: return 9;
    case ZYDIS_MNEMONIC_JP: return 10;
    case ZYDIS_MNEMONIC_JNP: return 11;
    case ZYDIS_MNEMONIC_JL: return 12;
    case ZYDIS_MNEMONIC_JNL: return 13;
    case ZYDIS_MNEMONIC_JLE: return 14;
    case ZYDIS_MNEMONIC_JNLE: return 15;
    case ZYDIS_MNEMONIC_JMP: return -1;
    default: return -3;  // a relative instruction the decoder has no number for
    }
}

// When Zydis refuses the bytes, ok stays false and the other results must not be used.
reference ask(const ZydisDecoder& decoder, const std::uint8_t* bytes, std::size_t n) {
    reference r;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, bytes, n, &r.insn, operands))) return r;
    r.ok = true;
    // EIP counts as well: an address-size prefix turns RIP-relative addressing into EIP-relative,
    // and the displacement still depends on where the instruction lies.
    for (int i = 0; i < r.insn.operand_count; ++i)
        if (operands[i].type == ZYDIS_OPERAND_TYPE_MEMORY &&
            (operands[i].mem.base == ZYDIS_REGISTER_RIP || operands[i].mem.base == ZYDIS_REGISTER_EIP)) {
            r.rip_relative = true;
            r.rip_disp_offset = r.insn.raw.disp.offset;
        }
    for (const auto& imm : r.insn.raw.imm)
        if (imm.is_relative) {
            r.relative_imm_size = imm.size;
            r.relative_imm_offset = imm.offset;
        }
    // Sizes are in bits. A conditional jump with a 32-bit immediate keeps -2, as compare expects
    // of all but short branches.
    if (r.relative_imm_size == 8) r.condition = condition_of(r.insn.mnemonic);
    return r;
}

// Intel and AMD readings that differ in anything that matters for moving the instruction.
bool vendors_differ(const reference& a, const reference& b) {
    if (a.ok != b.ok) return true;
    // Two refusals count as agreement here; compare then reports that Zydis found no instruction.
    if (!a.ok) return false;
    return a.insn.length != b.insn.length || a.insn.mnemonic != b.insn.mnemonic ||
           a.insn.operand_width != b.insn.operand_width ||
           a.insn.address_width != b.insn.address_width ||
           a.relative_imm_size != b.relative_imm_size || a.rip_relative != b.rip_relative ||
           a.insn.raw.imm[0].size != b.insn.raw.imm[0].size ||
           a.insn.raw.imm[1].size != b.insn.raw.imm[1].size;
}

// Returns the first difference, or an empty string when both agree. One reading of Zydis is
// enough, as check has already ruled out a difference between the two.
std::string compare(const bf::patch::decoded_instruction& d, const reference& z) {
    if (!z.ok) return "Zydis finds no valid instruction";
    if (d.length != z.insn.length)
        return "length " + std::to_string(d.length) + ", Zydis " + std::to_string(z.insn.length);
    if (d.rip_relative != z.rip_relative) return "RIP-relative flag differs";
    if (z.rip_relative && z.relative_imm_size != 0) return "both RIP-relative and a relative branch";
    const bool rel32 = z.relative_imm_size == 32;
    const bool rel8 = z.relative_imm_size == 8;
    if (z.relative_imm_size != 0 && !rel32 && !rel8) return "relative immediate of another size";
    if ((z.insn.attributes & ZYDIS_ATTRIB_IS_RELATIVE) && !d.rip_relative && !d.rel32_branch &&
        !d.short_branch)
        return "relative instruction not flagged";
    if (d.rel32_branch != rel32) return "rel32 branch flag differs";
    if (d.short_branch != rel8) return "short branch flag differs";
    if (d.short_branch && d.condition != z.condition)
        return "condition " + std::to_string(d.condition) + ", Zydis " + std::to_string(z.condition);
    if (!d.short_branch && d.condition != -2) return "condition set on a non-branch";
    // One field serves both cases, which the test above keeps apart. E8 with a rel32 expects 1, 48
    // 8B 05 with a disp32 expects 3, and a short branch expects 0.
    const std::uint64_t want = z.rip_relative ? z.rip_disp_offset : rel32 ? z.relative_imm_offset : 0;
    if (d.disp_offset != want)
        return "disp_offset " + std::to_string(d.disp_offset) + ", Zydis " + std::to_string(want);
    return {};
}

void fail(tally& t, const std::uint8_t* bytes, std::size_t n, const std::string& why) {
    ++t.failures;
    if (t.failures <= max_reported) t.first_failures += "  " + hex(bytes, n) + ": " + why + "\n";
}

}  // namespace

std::string hex(const std::uint8_t* bytes, std::size_t n) {
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}

bool check(const std::uint8_t* bytes, std::size_t n, tally& t) {
    // Built once and shared by all calls, since the tests make millions of them; calls must not
    // run at the same time.
    static guarded_bytes page;
    static zydis_pair zydis;
    ++t.checked;
    const std::uint8_t* code = page.place(bytes, n);
    const bf::patch::decoded_instruction d = bf::patch::decode_instruction(code, code + n);
    if (!d.ok) {
        // A refused result must carry no half-filled fields.
        if (d.length || d.short_branch || d.condition != -2 || d.rel32_branch || d.rip_relative ||
            d.disp_offset)
            fail(t, bytes, n, "refused, but fields are not at their defaults");
        return false;
    }
    ++t.accepted;
    const std::size_t length = d.length;
    // The length must be within 1 to n before it can bound the loop over shorter limits below.
    if (length == 0 || length > n) {
        fail(t, bytes, n, "accepted with length " + std::to_string(length));
        return true;
    }
    const reference intel = ask(zydis.intel, bytes, n);
    const reference amd = ask(zydis.amd, bytes, n);
    std::string why;
    if (vendors_differ(intel, amd)) why = "Intel and AMD readings differ, yet accepted";
    if (why.empty()) why = compare(d, intel);
    if (why.empty()) {
        // The same bytes, ending at the guard page, with every shorter limit.
        for (std::size_t cut = 0; cut < length; ++cut) {
            // A 5-byte instruction is tried with limits 0 to 4. A read past the limit would hit
            // the guard page instead of passing unnoticed.
            const std::uint8_t* c = page.place(bytes, cut);
            if (bf::patch::decode_instruction(c, c + cut).ok) {
                why = "accepted with the limit at " + std::to_string(cut);
                break;
            }
        }
    }
    if (!why.empty()) {
        // Shows the longer of the two readings, but no more than n bytes: with lengths 5 and 7,
        // seven bytes are printed.
        std::size_t shown = length;
        if (intel.ok && intel.insn.length > shown) shown = intel.insn.length;
        fail(t, bytes, shown < n ? shown : n, why);
    }
    return true;
}

}  // namespace decoder_check
