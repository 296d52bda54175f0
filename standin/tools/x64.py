"""x86-64 code of the script-API functions: the few instruction forms they use, encoded by hand.

An instruction is (bytes, wild, text): wild marks the bytes that a signature leaves open (relative
addresses and the upper bytes of stack sizes and value tags). A relative operand is resolved when
the function's place in an image is known (Rel). Unwind directives ride along as strings.
"""
from dataclasses import dataclass, replace
from typing import FrozenSet, Optional

from draws import Draws, seed_of
from layout import LayoutError

REG = {"rax": 0, "rcx": 1, "rdx": 2, "rbx": 3, "rsp": 4, "rbp": 5, "rsi": 6, "rdi": 7,
       "r12": 12, "r13": 13, "r14": 14, "r15": 15}


@dataclass(frozen=True)
class Ins:
    data: bytes
    text: str
    wild: FrozenSet[int] = frozenset()
    body: bool = False

    def __post_init__(self):  # lists of byte values and of wild positions become fixed values
        object.__setattr__(self, "data", bytes(self.data))
        object.__setattr__(self, "wild", frozenset(self.wild))


@dataclass(frozen=True)
class Rel:
    """An instruction that ends in a 32-bit displacement to another place (call, lea rip)."""
    head: bytes
    target: str
    text: str

    def __post_init__(self):
        object.__setattr__(self, "head", bytes(self.head))

    def size(self):
        return len(self.head) + 4


@dataclass(frozen=True)
class Seh:
    text: str


def le32(v):
    return (v & 0xFFFFFFFF).to_bytes(4, "little")


def store(reg, disp):  # mov [rsp+disp], reg
    r = REG[reg]
    rex = 0x48 | (4 if r >= 8 else 0)
    if disp < 0x80:
        return Ins([rex, 0x89, 0x44 | (r & 7) << 3, 0x24, disp], f"mov [rsp+{disp:#x}], {reg}")
    return Ins([rex, 0x89, 0x84 | (r & 7) << 3, 0x24, *le32(disp)], f"mov [rsp+{disp:#x}], {reg}")


def load(reg, disp):  # mov reg, [rsp+disp]
    r = REG[reg]
    rex = 0x48 | (4 if r >= 8 else 0)
    if disp < 0x80:
        return Ins([rex, 0x8B, 0x44 | (r & 7) << 3, 0x24, disp], f"mov {reg}, [rsp+{disp:#x}]")
    return Ins([rex, 0x8B, 0x84 | (r & 7) << 3, 0x24, *le32(disp)], f"mov {reg}, [rsp+{disp:#x}]")


def push(reg, rex=False):
    r = REG[reg]
    head = [0x41] if r >= 8 else ([0x40] if rex else [])
    return Ins(head + [0x50 + (r & 7)], f"push {reg}")


def pop(reg):
    r = REG[reg]
    return Ins(([0x41] if r >= 8 else []) + [0x58 + (r & 7)], f"pop {reg}")


def sub_rsp(n, wild_upper=False):
    if n < 0x80:
        return Ins([0x48, 0x83, 0xEC, n], f"sub rsp, {n:#x}")
    wild = (4, 5, 6) if wild_upper else ()
    return Ins([0x48, 0x81, 0xEC, *le32(n)], f"sub rsp, {n:#x}", wild)


def add_rsp(n):
    if n < 0x80:
        return Ins([0x48, 0x83, 0xC4, n], f"add rsp, {n:#x}")
    return Ins([0x48, 0x81, 0xC4, *le32(n)], f"add rsp, {n:#x}")


RET = Ins([0xC3], "ret")


def mov_from_rcx(reg):  # keeps the first argument in a saved register
    r = REG[reg]
    return Ins([0x48 | (4 if r >= 8 else 0), 0x8B, 0xC1 | (r & 7) << 3], f"mov {reg}, rcx")


def mov_from_rsp(reg):  # a base for the frame in a saved register
    r = REG[reg]
    return Ins([0x48 | (4 if r >= 8 else 0), 0x8B, 0xC4 | (r & 7) << 3], f"mov {reg}, rsp")


def filler(draws, n):
    """n bytes of straight-line arithmetic on eax: the body of a script-API function."""
    out = []
    ops = [(0x05, "add"), (0x2D, "sub"), (0x35, "xor"), (0x0D, "or")]
    while n >= 5:
        op, name = draws.choice(ops)
        imm = draws.between(0x01010101, 0x7F7F7F7F)
        out.append(Ins([op, *le32(imm)], f"{name} eax, {imm:#x}", body=True))
        n -= 5
    nops = {1: [0x90], 2: [0x66, 0x90], 3: [0x0F, 0x1F, 0x00], 4: [0x0F, 0x1F, 0x40, 0x00]}
    if n:
        out.append(Ins(nops[n], "nop", body=True))
    return out


def size_of(items):
    return sum(i.size() if isinstance(i, Rel) else len(i.data) for i in items
               if not isinstance(i, Seh))


@dataclass(frozen=True)
class Style:
    """The code of one function: prologue, body of the given total size, epilogue."""
    name: str
    arg: str
    target: Optional[str] = None    # label of the place a call or lea addresses

    @staticmethod
    def parse(text):
        name, _, arg = text.partition(":")
        return Style(name, arg)

    @property
    def leaf(self):
        return self.name in ("leaf", "leaf_tag")

    def needs_target(self):
        return self.name in ("rbx_call", "rbx_lea")

    def aimed_at(self, target):
        return replace(self, target=target)

    def build(self, size, seed, ident):
        draws = Draws(seed_of(seed))
        pro, epi = self.frame(ident)
        if self.name == "leaf":
            # mov rax,[rcx+8]; test; je out; mov eax,[rax+id]; body; ret; out: xor eax,eax; ret
            head = pro
            tail = [RET, Ins([0x33, 0xC0], "xor eax, eax"), RET]
            body = filler(draws, size - size_of(head) - 2 - size_of(tail) - 6)
            skip = 6 + size_of(body) + 1
            if skip > 0x7F:
                raise LayoutError(f"leaf function too long: {size:#x}")
            load_id = Ins([0x8B, 0x80, *le32(ident)], f"mov eax, [rax+{ident:#x}]")
            items = head + [Ins([0x74, skip], "je .+" + str(skip + 2)), load_id] + body + tail
        else:
            room = size - size_of(pro) - size_of(epi)
            if room < 0:
                raise LayoutError(f"{self.name} does not fit in {size:#x} bytes")
            items = pro + filler(draws, room) + epi
        if size_of(items) != size:
            raise LayoutError(f"{self.name} came out {size_of(items):#x} bytes long, not {size:#x}")
        return items

    def frame(self, ident):
        n, a = self.name, self.arg
        if n == "regs2":  # saves two registers in the home area, pushes a third
            alloc_text, _, regs = a.partition(":")
            alloc = int(alloc_text, 0)
            r1, r2, pushed = (regs or "rbx,rsi,rdi").split(",")
            pro = [store(r1, 0x10), Seh(f".seh_savereg %{r1}, {alloc + 0x18:#x}"),
                   store(r2, 0x18), Seh(f".seh_savereg %{r2}, {alloc + 0x20:#x}"),
                   push(pushed), Seh(f".seh_pushreg %{pushed}"),
                   sub_rsp(alloc, wild_upper=True), Seh(f".seh_stackalloc {alloc:#x}"),
                   Seh(".seh_endprologue"),
                   mov_from_rcx(pushed)]
            epi = [load(r1, alloc + 0x18), load(r2, alloc + 0x20), add_rsp(alloc),
                   pop(pushed), RET]
        elif n == "frame":  # rbp as a biased base for short displacements into the frame
            low = int(a, 0) if a else 0xA9
            alloc = 0xB0
            pro = [store("rbx", 0x10), Seh(f".seh_savereg %rbx, {alloc + 0x18:#x}"),
                   store("rdi", 0x18), Seh(f".seh_savereg %rdi, {alloc + 0x20:#x}"),
                   push("rbp"), Seh(".seh_pushreg %rbp"),
                   Ins([0x48, 0x8D, 0x6C, 0x24, low], f"lea rbp, [rsp-{0x100 - low:#x}]"),
                   sub_rsp(alloc), Seh(f".seh_stackalloc {alloc:#x}"), Seh(".seh_endprologue")]
            epi = [load("rbx", alloc + 0x18), load("rdi", alloc + 0x20), add_rsp(alloc),
                   pop("rbp"), RET]
        elif n == "regs3":  # saves three registers in the home area, pushes a fourth
            r1, r2, r3, pushed = (a or "rbx,rsi,rdi,rbp").split(",")
            alloc = 0x40
            pro = [store(r1, 0x08), Seh(f".seh_savereg %{r1}, {alloc + 0x10:#x}"),
                   store(r2, 0x10), Seh(f".seh_savereg %{r2}, {alloc + 0x18:#x}"),
                   store(r3, 0x18), Seh(f".seh_savereg %{r3}, {alloc + 0x20:#x}"),
                   push(pushed), Seh(f".seh_pushreg %{pushed}"),
                   mov_from_rsp(pushed),
                   sub_rsp(alloc), Seh(f".seh_stackalloc {alloc:#x}"), Seh(".seh_endprologue")]
            epi = [load(r1, alloc + 0x10), load(r2, alloc + 0x18), load(r3, alloc + 0x20),
                   add_rsp(alloc), pop(pushed), RET]
        elif n == "frame3":  # saves rbx and rsi, pushes rbp, rdi and r14
            alloc = 0x60
            pro = [store("rbx", 0x10), Seh(f".seh_savereg %rbx, {alloc + 0x28:#x}"),
                   store("rsi", 0x18), Seh(f".seh_savereg %rsi, {alloc + 0x30:#x}"),
                   push("rbp"), Seh(".seh_pushreg %rbp"),
                   push("rdi"), Seh(".seh_pushreg %rdi"),
                   push("r14"), Seh(".seh_pushreg %r14"),
                   Ins([0x48, 0x8B, 0xEC], "mov rbp, rsp"),
                   sub_rsp(alloc), Seh(f".seh_stackalloc {alloc:#x}"), Seh(".seh_endprologue")]
            epi = [load("rbx", alloc + 0x28), load("rsi", alloc + 0x30), add_rsp(alloc),
                   pop("r14"), pop("rdi"), pop("rbp"), RET]
        elif n in ("rbx_call", "rbx_lea", "rbx_id"):  # keeps its argument in rbx
            pro = [push("rbx", rex=True), Seh(".seh_pushreg %rbx"),
                   sub_rsp(0x20), Seh(".seh_stackalloc 0x20"), Seh(".seh_endprologue"),
                   Ins([0x48, 0x8B, 0xD9], "mov rbx, rcx")]
            if n == "rbx_call":
                pro += [Rel([0xE8], self.target, f"call {self.target}"),
                        Ins([0x48, 0x8B, 0xC8], "mov rcx, rax")]
            elif n == "rbx_lea":
                pro += [Rel([0x48, 0x8D, 0x0D], self.target, f"lea rcx, [rip+{self.target}]")]
            else:
                value = ident ^ (0x5A5A0000 if a == "server" else 0)
                pro += [Ins([0xBA, *le32(value)], f"mov edx, {value:#x}"),
                        Ins([0x48, 0x8B, 0xCB], "mov rcx, rbx")]
            epi = [add_rsp(0x20), pop("rbx"), RET]
        elif n == "leaf":
            pro = [Ins([0x48, 0x8B, 0x41, 0x08], "mov rax, [rcx+0x8]"),
                   Ins([0x48, 0x85, 0xC0], "test rax, rax")]
            epi = []
        elif n == "leaf_tag":  # writes a tagged value into the result slot
            tag = (ident & 0x7F7F7F) | 0x010101
            pro = [Ins([0x48, 0x8B, 0x51, 0x10], "mov rdx, [rcx+0x10]"),
                   Ins([0xB8, 0x01, *le32(tag)[:3]], f"mov eax, {tag << 8 | 1:#x}", (2, 3, 4)),
                   Ins([0xC7, 0x02, 0x01, *le32(tag ^ 0x3C3C3C)[:3]],
                       f"mov dword [rdx], {(tag ^ 0x3C3C3C) << 8 | 1:#x}", (3, 4, 5)),
                   Ins([0xC7, 0x42, 0x04, *le32(ident | 0x01010101)],
                       f"mov dword [rdx+4], {ident | 0x01010101:#x}")]
            epi = [RET]
        else:
            raise LayoutError("unknown style " + n)
        return pro, epi

    def fixed_size(self, ident):
        """The length of a function of this style whose body is empty (leaf_tag has no body)."""
        pro, epi = self.frame(ident)
        return size_of(pro) + size_of(epi)
