// x86-64 length decoder for function entries.
//
// Besides the plain length rules, it refuses every form whose length or meaning the rules would
// get wrong, or where processors of different vendors disagree:
// - a REX byte followed by another prefix (the processor ignores that REX byte);
// - more than 15 bytes (the processor faults);
// - F0 (lock) on anything but a lockable instruction with a memory destination;
// - 66 on branches, calls and returns (some processors then use a 16-bit displacement or
//   instruction pointer, others ignore the prefix);
// - 67 with a RIP-relative operand (the address wraps at 32 bits and cannot be moved);
// - 62 (EVEX), 8F with a reg field other than 0 (XOP), group opcodes with an undefined or
//   far-transfer reg field, C6/C7 other than mov (C7 F8 is a relative branch), lea without memory;
// - two-byte opcodes other than a known set (a choice: the set is what compilers put at
//   function entries): those without ModRM, the 0F 38 / 0F 3A maps, system and vendor-specific
//   opcodes, those with an immediate the plain rules miss (0F C2, C4-C6), and the shift-by-
//   immediate groups 0F 71-73 (their length rule is right, but they exist only in register forms
//   that entry code does not use);
// - vector opcodes with a mandatory prefix they do not define, or with more than one of
//   66 / F2 / F3.
// After 66 (without REX.W) the instructions 68, 69, 81, C7, F7 /0-1 and B8-BF carry a 2-byte
// immediate, and are decoded with it: `mov word [rsp+8], 0` is common at function entries.
#include "patch/decoder.h"

namespace bf::patch {
namespace {

// Two-byte opcodes: which mandatory prefix each accepts (none, 66, F3, F2), or `gp` for
// general-purpose instructions that take any prefix. 0 refuses the opcode.
enum : std::uint8_t {
    p_none = 1,
    p_66 = 2,
    p_f3 = 4,
    p_f2 = 8,
    gp = 16,
    imm8 = 32,
    p_all = p_none | p_66 | p_f3 | p_f2,
    p_n66 = p_none | p_66,
};

struct two_byte_row {
    std::uint8_t first, last, flags;
};

constexpr two_byte_row two_byte_rows[] = {
    {0x10, 0x11, p_all},             // movups/movupd/movss/movsd
    {0x14, 0x15, p_n66},             // unpck
    {0x1E, 0x1F, gp},                // hint nops (endbr64, nop Ev)
    {0x28, 0x29, p_n66},             // movaps/movapd
    {0x2A, 0x2A, p_all},             // cvtsi2ss/sd
    {0x2C, 0x2D, p_all},             // cvt(t)ss/sd2si
    {0x2E, 0x2F, p_n66},             // (u)comiss/sd
    {0x40, 0x4F, gp},                // cmovcc
    {0x51, 0x51, p_all},             // sqrt
    {0x52, 0x53, p_none | p_f3},     // rsqrt, rcp
    {0x54, 0x57, p_n66},             // and/andn/or/xor
    {0x58, 0x5A, p_all},             // add, mul, cvt
    {0x5B, 0x5B, p_n66 | p_f3},      // cvtdq2ps
    {0x5C, 0x5F, p_all},             // sub, min, div, max
    {0x60, 0x6B, p_n66},             // unpack, pack, compare
    {0x6C, 0x6D, p_66},              // punpck(l/h)qdq
    {0x6E, 0x6E, p_n66},             // movd/movq to a vector register
    {0x6F, 0x6F, p_n66 | p_f3},      // movq/movdqa/movdqu load
    {0x70, 0x70, p_all | imm8},      // pshuf
    {0x74, 0x76, p_n66},             // pcmpeq
    {0x7C, 0x7D, p_66 | p_f2},       // hadd, hsub
    {0x7E, 0x7F, p_n66 | p_f3},      // movd/movq, movdqa/movdqu store
    {0x90, 0x9F, gp},                // setcc
    {0xA3, 0xA3, gp},                // bt
    {0xA4, 0xA4, gp | imm8},         // shld imm8
    {0xA5, 0xA5, gp},                // shld cl
    {0xAB, 0xAB, gp},                // bts
    {0xAC, 0xAC, gp | imm8},         // shrd imm8
    {0xAD, 0xAD, gp},                // shrd cl
    {0xAF, 0xAF, gp},                // imul
    {0xB0, 0xB1, gp},                // cmpxchg
    {0xB3, 0xB3, gp},                // btr
    {0xB6, 0xB7, gp},                // movzx
    {0xBA, 0xBA, gp | imm8},         // bt group, reg 4-7
    {0xBB, 0xBD, gp},                // btc, bsf/tzcnt, bsr/lzcnt
    {0xBE, 0xBF, gp},                // movsx
    {0xC0, 0xC1, gp},                // xadd
    {0xD0, 0xD0, p_66 | p_f2},       // addsub
    {0xD1, 0xD5, p_n66},
    {0xD6, 0xD6, p_66},              // movq store
    {0xD8, 0xDF, p_n66},
    {0xE0, 0xE5, p_n66},
    {0xE6, 0xE6, p_66 | p_f3 | p_f2},// cvt
    {0xE8, 0xEF, p_n66},
    {0xF1, 0xF6, p_n66},
    {0xF8, 0xFE, p_n66},
};

std::uint8_t two_byte_flags(std::uint8_t op) {
    for (const two_byte_row& row : two_byte_rows)
        if (op >= row.first && op <= row.last) return row.flags;
    return 0;
}

bool is_legacy_prefix(std::uint8_t b) {
    switch (b) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:
    case 0x66: case 0x67: case 0xF0: case 0xF2: case 0xF3:
        return true;
    default:
        return false;
    }
}

// One-byte opcodes followed by a ModRM part and no immediate.
bool is_modrm_only(std::uint8_t op) {
    if (op <= 0x3B && (op & 0x07) <= 3) return op != 0x12 && op != 0x13;
    switch (op) {
    case 0x63: case 0x8D: case 0x8F: case 0xD0: case 0xD1: case 0xD2: case 0xD3:
    case 0xFE: case 0xFF:
        return true;
    default:
        return op >= 0x84 && op <= 0x8B;
    }
}

// Instructions that accept F0, in their memory-destination form (checked by the caller).
bool is_lockable(bool two_byte, std::uint8_t op, std::uint8_t reg) {
    if (two_byte) {
        switch (op) {
        case 0xB0: case 0xB1: case 0xC0: case 0xC1: case 0xAB: case 0xB3: case 0xBB:
            return true;
        case 0xBA:
            return reg >= 5;
        default:
            return false;
        }
    }
    if (op <= 0x31 && (op & 0x07) <= 1) return true;  // add, or, adc, sbb, and, sub, xor
    switch (op) {
    case 0x80: case 0x81: case 0x83:
        return reg != 7;
    case 0x86: case 0x87:
        return true;
    case 0xF6: case 0xF7:
        return reg == 2 || reg == 3;
    case 0xFE: case 0xFF:
        return reg <= 1;
    default:
        return false;
    }
}

struct modrm_part {
    bool ok = false;
    std::uint64_t length = 0;   // ModRM, SIB and displacement
    std::uint8_t mod = 0, reg = 0;
    bool rip_relative = false;
    std::uint64_t disp_offset = 0;  // from the ModRM byte
};

modrm_part read_modrm(const std::uint8_t* p, const std::uint8_t* limit) {
    modrm_part m;
    if (p >= limit) return m;
    const std::uint8_t modrm = p[0];
    m.mod = modrm >> 6;
    m.reg = (modrm >> 3) & 7;
    const std::uint8_t rm = modrm & 7;
    m.length = 1;
    if (m.mod == 3) {
        m.ok = true;
        return m;
    }
    if (rm == 4) {
        if (p + 1 >= limit) return m;
        const std::uint8_t base = p[1] & 7;
        m.length = 2;
        if (m.mod == 0 && base == 5) m.length += 4;
    } else if (rm == 5 && m.mod == 0) {
        m.rip_relative = true;
        m.disp_offset = 1;
        m.length += 4;
    }
    if (m.mod == 1) m.length += 1;
    if (m.mod == 2) m.length += 4;
    m.ok = true;
    return m;
}

decoded_instruction refuse() { return decoded_instruction{}; }

constexpr std::uint64_t max_length = 15;

// The legacy prefixes and the REX byte before the opcode.
struct prefix_set {
    std::uint64_t length = 0;
    bool rex_w = false;
    bool op16 = false, addr32 = false, lock = false;
    int rep = 0;              // 0, 0xF2 or 0xF3: the last of them
    int vector_prefixes = 0;  // how many of 66, F2, F3
    bool imm16() const { return op16 && !rex_w; }  // REX.W takes precedence over 66
};

// False when the prefixes are refused, or no opcode follows them within limit and 15 bytes.
bool read_prefixes(const std::uint8_t* code, const std::uint8_t* limit, prefix_set& x) {
    bool rex_seen = false;
    for (const std::uint8_t* p = code;; ++p) {
        if (p >= limit || static_cast<std::uint64_t>(p - code) >= max_length) return false;
        const std::uint8_t b = *p;
        if ((b & 0xF0) == 0x40) {
            rex_seen = true;
            x.rex_w = (b & 0x08) != 0;
            continue;
        }
        if (!is_legacy_prefix(b)) {
            x.length = static_cast<std::uint64_t>(p - code);
            return true;
        }
        if (rex_seen) return false;  // the processor drops a REX byte that is not last
        if (b == 0x66) {
            x.op16 = true;
            ++x.vector_prefixes;
        }
        if (b == 0xF2 || b == 0xF3) {
            x.rep = b;
            ++x.vector_prefixes;
        }
        if (b == 0x67) x.addr32 = true;
        if (b == 0xF0) x.lock = true;
    }
}

// What the opcode says of the instruction: its length without a ModRM part, whether one follows
// and the immediate after it.
struct opcode_form {
    bool ok = false;
    std::uint8_t op = 0, op2 = 0;  // op2: the second byte of a two-byte opcode
    bool two_byte = false, has_modrm = false;
    std::uint64_t length = 0;     // prefixes and opcode, and for forms without ModRM the immediate
    std::uint64_t immediate = 0;  // after the ModRM part
};

// The two-byte opcodes (after 0F): relative branches, and the table's forms with their mandatory
// prefixes.
opcode_form read_two_byte(const std::uint8_t* p, const std::uint8_t* limit, const prefix_set& x,
                          decoded_instruction& r) {
    opcode_form f;
    if (p + 1 >= limit) return f;
    f.op = p[0];
    f.op2 = p[1];
    f.two_byte = true;
    if (f.op2 >= 0x80 && f.op2 <= 0x8F) {
        if (x.op16) return f;
        f.length = x.length + 6;
        r.rel32_branch = true;
        r.disp_offset = x.length + 2;
        f.ok = true;
        return f;
    }
    const std::uint8_t flags = two_byte_flags(f.op2);
    if (flags == 0) return f;
    if (!(flags & gp)) {
        if (x.vector_prefixes > 1) return f;
        const std::uint8_t need = x.rep == 0xF3 ? p_f3 : x.rep == 0xF2 ? p_f2 : x.op16 ? p_66 : p_none;
        if (!(flags & need)) return f;
    }
    f.has_modrm = true;
    f.immediate = (flags & imm8) ? 1 : 0;
    f.length = x.length + 2;
    f.ok = true;
    return f;
}

// The opcode at p, after the prefixes; the branches' fields go into r.
opcode_form read_opcode(const std::uint8_t* p, const std::uint8_t* limit, const prefix_set& x,
                        decoded_instruction& r) {
    const std::uint8_t op = *p;
    if (op == 0x0F) return read_two_byte(p, limit, x, r);
    opcode_form f;
    f.op = op;
    f.length = x.length + 1;
    if ((op >= 0x50 && op <= 0x5F) || op == 0x90 || op == 0x98 || op == 0x99 || op == 0xCC) {
    } else if (op == 0xC3 || op == 0xC2) {
        if (x.op16) return f;
        if (op == 0xC2) f.length += 2;
    } else if (op == 0x6A) {
        f.length += 1;
    } else if (op == 0x68) {
        f.length += x.imm16() ? 2 : 4;
    } else if ((op >= 0x70 && op <= 0x7F) || op == 0xEB) {
        if (x.op16) return f;
        f.length += 1;
        r.short_branch = true;
        r.condition = op == 0xEB ? -1 : (op & 0x0F);
    } else if (op == 0xE8 || op == 0xE9) {
        if (x.op16) return f;
        f.length += 4;
        r.rel32_branch = true;
        r.disp_offset = x.length + 1;
    } else if (op >= 0xB8 && op <= 0xBF) {
        f.length += x.rex_w ? 8 : x.imm16() ? 2 : 4;
    } else if (is_modrm_only(op)) {
        f.has_modrm = true;
    } else if (op == 0x80 || op == 0x83 || op == 0x6B || op == 0xC0 || op == 0xC1 || op == 0xC6) {
        f.has_modrm = true;
        f.immediate = 1;
    } else if (op == 0x81 || op == 0x69 || op == 0xC7) {
        f.has_modrm = true;
        f.immediate = x.imm16() ? 2 : 4;
    } else if (op == 0xF6 || op == 0xF7) {
        f.has_modrm = true;
    } else {
        return f;
    }
    f.ok = true;
    return f;
}

// The rules on the ModRM part's reg and mod fields: undefined or far-transfer group members,
// lea without memory, F0 without a lockable memory destination. The test forms of F6 / F7 get
// their immediate here.
bool modrm_form_allowed(opcode_form& f, const modrm_part& m, const prefix_set& x) {
    if (!f.two_byte) {
        switch (f.op) {
        case 0x8D: if (m.mod == 3) return false; break;
        case 0x8F: if (m.reg != 0) return false; break;
        case 0xC6: case 0xC7: if (m.reg != 0) return false; break;
        case 0xFE: if (m.reg > 1) return false; break;
        case 0xFF:
            if (m.reg == 3 || m.reg == 5 || m.reg == 7) return false;
            if ((m.reg == 2 || m.reg == 4) && x.op16) return false;
            break;
        case 0xF6: case 0xF7:
            if (m.reg <= 1) f.immediate = f.op == 0xF6 ? 1 : (x.imm16() ? 2 : 4);
            break;
        default: break;
        }
    } else if (f.op2 == 0xBA && m.reg < 4) {
        return false;
    }
    return !x.lock || (m.mod != 3 && is_lockable(f.two_byte, f.two_byte ? f.op2 : f.op, m.reg));
}

}  // namespace

decoded_instruction decode_instruction(const std::uint8_t* code, const std::uint8_t* limit) {
    prefix_set x;
    if (!read_prefixes(code, limit, x)) return refuse();
    decoded_instruction r;
    opcode_form f = read_opcode(code + x.length, limit, x, r);
    if (!f.ok) return refuse();
    std::uint64_t length = f.length;
    if (f.has_modrm) {
        const modrm_part m = read_modrm(code + length, limit);
        if (!m.ok || !modrm_form_allowed(f, m, x)) return refuse();
        if (m.rip_relative) {
            if (x.addr32) return refuse();
            r.rip_relative = true;
            r.disp_offset = length + m.disp_offset;
        }
        length += m.length + f.immediate;
    } else if (x.lock) {
        return refuse();
    }

    if (length > max_length) return refuse();
    if (length > static_cast<std::uint64_t>(limit - code)) return refuse();
    r.length = length;
    r.ok = true;
    return r;
}

}  // namespace bf::patch
