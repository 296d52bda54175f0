// The stand-in executables hold what the mapping and the translation table say: read from the
// files and laid out by their section headers as the loader maps them.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/mapping.h"
#include "game/sha256.h"
#include "game/translation.h"
#include "mod/editor_zoom/editor_zoom.h"
#include "test_support.h"

namespace {

using namespace bf::game;
using namespace bf::mod;

// An executable's image: every section at its RVA, with the exception directory's entries.
struct pe_image {
    std::string file;
    std::vector<std::uint8_t> mapped;
    std::uint32_t game_start = 0, game_end = 0;  // the .game section
    std::uint64_t image_base = 0;
    std::uint32_t time_stamp = 0;
    std::vector<RUNTIME_FUNCTION> functions;

    bool load(const std::wstring& path) {
        if (!bf::test::read_file(path, file)) return false;
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data());
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(file.data() + dos->e_lfanew);
        image_base = nt->OptionalHeader.ImageBase;
        time_stamp = nt->FileHeader.TimeDateStamp;
        mapped.assign(nt->OptionalHeader.SizeOfImage, 0);
        std::memcpy(mapped.data(), file.data(), nt->OptionalHeader.SizeOfHeaders);
        const IMAGE_SECTION_HEADER* sec = IMAGE_FIRST_SECTION(nt);
        for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++sec) {
            const std::uint32_t n = std::min(sec->SizeOfRawData, sec->Misc.VirtualSize);
            std::memcpy(mapped.data() + sec->VirtualAddress, file.data() + sec->PointerToRawData, n);
            if (std::string_view(reinterpret_cast<const char*>(sec->Name), 5) == ".game") {
                game_start = sec->VirtualAddress;
                game_end = sec->VirtualAddress + sec->Misc.VirtualSize;
            }
        }
        const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXCEPTION];
        const auto* rf = reinterpret_cast<const RUNTIME_FUNCTION*>(mapped.data() + dir.VirtualAddress);
        functions.assign(rf, rf + dir.Size / sizeof(RUNTIME_FUNCTION));
        return true;
    }
    const RUNTIME_FUNCTION* function_at(std::uint32_t rva) const {
        for (const auto& f : functions) {
            if (f.BeginAddress == rva) return &f;
        }
        return nullptr;
    }
};

class StandinImages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        client_ = new pe_image;
        server_ = new pe_image;
        ASSERT_TRUE(client_->load(bf::test::bin_path(L"brinefold64.exe")));
        ASSERT_TRUE(server_->load(bf::test::bin_path(L"server64.exe")));
    }
    static void TearDownTestSuite() {
        delete client_;
        delete server_;
    }
    static pe_image* client_;
    static pe_image* server_;
};
pe_image* StandinImages::client_ = nullptr;
pe_image* StandinImages::server_ = nullptr;

struct pattern {
    std::vector<std::uint8_t> bytes;
    std::vector<bool> wild;
};
// The mapping's signatures are all of one form (checked in mapping_tests): "XX" or "??" tokens.
pattern pattern_of(std::string_view sig) {
    pattern p;
    for (std::size_t t = 0; t + 1 < sig.size(); t += 3) {
        const std::string token(sig.substr(t, 2));
        p.wild.push_back(token == "??");
        p.bytes.push_back(token == "??" ? 0 : static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
    }
    return p;
}

std::string hex_of(const pe_image& img, std::uint32_t rva, std::size_t n) {
    std::string out;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X ", img.mapped[rva + i]);
        out += b;
    }
    return out;
}

// Each entry's function: its signature at its RVA (wildcard bytes hold real code, never 00),
// 0xCC before it, and unwind data from its first byte unless it is a leaf.
TEST_F(StandinImages, EveryEntryHoldsItsSignature) {
    for (bool server : {false, true}) {
        const pe_image& img = server ? *server_ : *client_;
        const mapping_part part = get_mapping_part(server);
        for (std::size_t i = 0; i < part.count; ++i) {
            const server_mapping_entry& e = mapping_entry_at(part, i);
            const std::string name(e.name, e.name_length);
            const std::uint32_t rva = entry_rva(e.rva_size);
            ASSERT_GE(rva, img.game_start) << name;
            ASSERT_LE(rva + 16, img.game_end) << name;
            const pattern p = pattern_of({e.signature, e.signature_length});
            for (std::size_t k = 0; k < p.bytes.size(); ++k) {
                const std::uint8_t b = img.mapped[rva + k];
                if (p.wild[k]) {
                    EXPECT_NE(b, 0) << name << " byte " << k;
                } else {
                    EXPECT_EQ(b, p.bytes[k]) << (server ? "server " : "client ") << name << " holds "
                                             << hex_of(img, rva, 16);
                }
            }
            EXPECT_EQ(img.mapped[rva - 1], 0xCC) << name;
            const RUNTIME_FUNCTION* f = img.function_at(rva);
            const std::uint32_t size = entry_size(e.rva_size);
            // A leaf touches neither the stack nor saved registers: it starts with a load.
            const bool leaf = img.mapped[rva] == 0x48 && img.mapped[rva + 1] == 0x8B;
            if (leaf) {
                EXPECT_EQ(f, nullptr) << name;
            } else if (f == nullptr) {
                ADD_FAILURE() << (server ? "server " : "client ") << name << " has no unwind data";
            } else {
                EXPECT_EQ(f->EndAddress - f->BeginAddress, size) << name;
            }
        }
    }
}

// A function of the client's game image starts, translated, a function of the server's: the
// server holds its counterpart at the place the table gives.
TEST_F(StandinImages, ClientFunctionsTranslateToServerFunctions) {
    std::size_t checked = 0;
    for (const RUNTIME_FUNCTION& f : client_->functions) {
        if (f.BeginAddress < client_->game_start || f.BeginAddress >= client_->game_end) continue;
        const std::optional<std::uint32_t> s = translate_rva(f.BeginAddress);
        ASSERT_TRUE(s.has_value()) << std::hex << f.BeginAddress;
        // A leaf there (the server's code may differ) starts after 0xCC padding.
        const bool starts = server_->function_at(*s) != nullptr ||
                            (server_->mapped[*s - 1] == 0xCC && server_->mapped[*s] != 0xCC);
        EXPECT_TRUE(starts) << std::hex << f.BeginAddress << " -> " << *s;
        ++checked;
    }
    EXPECT_GT(checked, 150u);
}

// The zoom patch's constants, as its table has them, are where the game holds them.
TEST_F(StandinImages, ZoomLimitsAtTheirPlaces) {
    struct constant {
        std::uint32_t rva;
        float value;
    };
    for (const constant& c : {constant{zoom_far_rva, game_zoom_far}, constant{zoom_near_rva, game_zoom_near}}) {
        for (bool server : {false, true}) {
            const pe_image& img = server ? *server_ : *client_;
            const std::uint32_t rva = server ? translate_rva(c.rva).value_or(0) : c.rva;
            ASSERT_NE(rva, 0u);
            float v;
            std::memcpy(&v, img.mapped.data() + rva, 4);
            EXPECT_EQ(v, c.value) << std::hex << c.rva << (server ? " server" : " client");
        }
    }
}

// The game image where the game has it, no time stamp in the header (two links give the same
// bytes), and 0xCC, not zero, between the game's functions: a stray jump meets int3.
TEST_F(StandinImages, GameImageLayout) {
    for (const pe_image* img : {client_, server_}) {
        EXPECT_EQ(img->image_base, 0x140000000u);
        EXPECT_EQ(img->game_start, 0x1000u);
        EXPECT_EQ(img->time_stamp, 0u);
        // Every place of the translation table lies in the image of its build.
        std::uint64_t end = 0;
        for (const translation_record& r : translation_table) {
            const std::uint32_t start = img == client_ ? r.client_start : r.server_start;
            end = std::max<std::uint64_t>(end, std::uint64_t{start} + r.length);
        }
        EXPECT_GE(img->game_end, end);
        std::size_t zero = 0, int3 = 0;
        for (std::uint32_t r = img->game_start; r < img->game_end; ++r) {
            zero += img->mapped[r] == 0;
            int3 += img->mapped[r] == 0xCC;
        }
        EXPECT_GT(int3, (img->game_end - img->game_start) * 9 / 10);
        EXPECT_LT(zero, (img->game_end - img->game_start) / 100);
    }
}

TEST_F(StandinImages, MappingDigestsAreThoseOfTheExecutables) {
    for (bool server : {false, true}) {
        const std::string& file = (server ? server_ : client_)->file;
        sha256 h;
        h.update(file.data(), file.size());
        const sha256::digest d = h.finish();
        std::string text;
        char b[3];
        for (std::uint8_t x : d) {
            std::snprintf(b, sizeof b, "%02x", x);
            text += b;
        }
        EXPECT_EQ(text, get_mapping_part(server).sha256) << (server ? "server" : "client");
    }
}

}  // namespace

namespace {

// The client's code in this process (not run: DONT_RESOLVE_DLL_REFERENCES), so that the unwind
// lookup of the system answers for its functions.
HMODULE load_client() {
    static HMODULE module = LoadLibraryExW(bf::test::bin_path(L"brinefold64.exe").c_str(), nullptr,
                                           DONT_RESOLVE_DLL_REFERENCES);
    return module;
}

std::uint64_t marker(std::size_t slot) { return 0x5157000000000000ull + slot; }

// Registers that a prologue keeps at its start: stores into the home area ("48 89 xx 24 d8"
// before any push), then pushes ("5x", "41 5x", "40 53"). Offsets are from the entry's rsp.
struct kept_register {
    int reg;  // CONTEXT register number: 0 rax ... 15 r15
    std::int64_t offset;
};
std::vector<kept_register> kept_by_prologue(const std::uint8_t* p) {
    std::vector<kept_register> out;
    std::size_t i = 0;
    while (p[i] == 0x48 && p[i + 1] == 0x89 && (p[i + 2] & 0xC7) == 0x44 && p[i + 3] == 0x24) {
        out.push_back({(p[i + 2] >> 3) & 7, p[i + 4]});
        i += 5;
    }
    std::int64_t pushed = 0;
    for (;;) {
        int reg = -1;
        if (p[i] >= 0x50 && p[i] <= 0x57) {
            reg = p[i] - 0x50;
            i += 1;
        } else if ((p[i] == 0x41 || p[i] == 0x40) && p[i + 1] >= 0x50 && p[i + 1] <= 0x57) {
            reg = p[i + 1] - 0x50 + (p[i] == 0x41 ? 8 : 0);
            i += 2;
        } else {
            break;
        }
        pushed += 8;
        out.push_back({reg, -pushed});
    }
    return out;
}

DWORD64 context_register(const CONTEXT& c, int reg) {
    const DWORD64* regs = &c.Rax;  // Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi, R8 ... R15
    return regs[reg];
}

// Unwinding out of an entry's body, as the system does for an exception there, gives back the
// return address and every register its prologue kept, from the places the prologue kept them.
TEST(StandinUnwind, EntriesUnwindToTheirCaller) {
    const HMODULE module = load_client();
    ASSERT_NE(module, nullptr) << GetLastError();
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    const mapping_part part = get_mapping_part(false);
    std::size_t unwound = 0;
    std::vector<std::uint64_t> stack(0x400);
    for (std::size_t i = 0; i < part.count; ++i) {
        const server_mapping_entry& e = mapping_entry_at(part, i);
        const std::string name(e.name, e.name_length);
        const auto start = reinterpret_cast<DWORD64>(base + entry_rva(e.rva_size));
        DWORD64 image_base = 0;
        PRUNTIME_FUNCTION f = RtlLookupFunctionEntry(start, &image_base, nullptr);
        if (f == nullptr) continue;  // a leaf (the file's tables are checked above)
        ASSERT_EQ(image_base + f->BeginAddress, start) << name;
        const auto* info = reinterpret_cast<const std::uint8_t*>(image_base + f->UnwindData);
        const std::uint8_t prologue_size = info[1];

        for (std::size_t s = 0; s < stack.size(); ++s) stack[s] = marker(s);
        CONTEXT ctx{};
        ctx.ContextFlags = CONTEXT_FULL;
        const std::size_t body_slot = 0x100;  // rsp in the body, as a slot of the fake stack
        ctx.Rsp = reinterpret_cast<DWORD64>(&stack[body_slot]);
        ctx.Rip = start + prologue_size;
        void* handler_data = nullptr;
        DWORD64 frame = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, ctx.Rip, f, &ctx, &handler_data, &frame,
                         nullptr);
        const std::int64_t popped = static_cast<std::int64_t>(ctx.Rsp) -
                                    reinterpret_cast<std::int64_t>(&stack[body_slot]);
        ASSERT_GT(popped, 0) << name;
        ASSERT_EQ(popped % 16, 0) << name << ": the body's stack is not aligned";
        const std::size_t entry_slot = body_slot + popped / 8 - 1;  // holds the return address
        EXPECT_EQ(ctx.Rip, marker(entry_slot)) << name;
        for (const kept_register& k : kept_by_prologue(base + entry_rva(e.rva_size))) {
            EXPECT_EQ(context_register(ctx, k.reg), marker(entry_slot + k.offset / 8))
                << name << ": register " << k.reg;
        }
        ++unwound;
    }
    EXPECT_GT(unwound, 100u);
}

// The face pairing functions that call others, unwound from inside their bodies: the return
// address and the registers that their prologues keep come back from where they were kept.
TEST(StandinUnwind, FacePairingFunctionsUnwindToTheirCaller) {
    struct function {
        const char* name;
        std::uint32_t start, body;
        std::size_t frame;  // the body's rsp below the entry's
        std::vector<kept_register> kept;
    };
    const function functions[] = {
        {"first pass", 0x488260, 0x48829c, 72, {{5, -8}, {3, -16}, {6, -24}, {7, -32}}},
        {"build", 0x489600, 0x489648, 0x58, {{3, -8}}},
        {"second pass", 0x48c440, 0x48c5c2, 88,
         {{3, 0x18}, {5, -8}, {6, -16}, {7, -24}, {13, -32}, {14, -40}, {15, -48}}},
    };
    const HMODULE module = load_client();
    ASSERT_NE(module, nullptr) << GetLastError();
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    std::vector<std::uint64_t> stack(0x400);
    for (const function& fn : functions) {
        SCOPED_TRACE(fn.name);
        DWORD64 image_base = 0;
        PRUNTIME_FUNCTION f = RtlLookupFunctionEntry(reinterpret_cast<DWORD64>(base + fn.body), &image_base, nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(image_base + f->BeginAddress, reinterpret_cast<DWORD64>(base + fn.start));
        for (std::size_t s = 0; s < stack.size(); ++s) stack[s] = marker(s);
        CONTEXT ctx{};
        ctx.ContextFlags = CONTEXT_FULL;
        const std::size_t body_slot = 0x100;
        ctx.Rsp = reinterpret_cast<DWORD64>(&stack[body_slot]);
        ctx.Rip = reinterpret_cast<DWORD64>(base + fn.body);
        void* handler_data = nullptr;
        DWORD64 frame = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, ctx.Rip, f, &ctx, &handler_data, &frame, nullptr);
        const std::size_t entry_slot = body_slot + fn.frame / 8;  // the return address
        EXPECT_EQ(ctx.Rip, marker(entry_slot));
        EXPECT_EQ(ctx.Rsp, reinterpret_cast<DWORD64>(&stack[entry_slot + 1]));
        for (const kept_register& k : fn.kept)
            EXPECT_EQ(context_register(ctx, k.reg), marker(entry_slot + k.offset / 8)) << "register " << k.reg;
    }
}

}  // namespace

extern "C" int call_keeps_registers(const void* fn, void* arg);

namespace {

// Every entry's function runs: called with a record for its argument (a null field at 8, a
// result slot at 0x10), it returns to its caller with the kept registers and the stack as they
// were. The images are mapped in this process without being started.
TEST(StandinCode, EntriesRunAndKeepTheirCallersRegisters) {
    for (bool server : {false, true}) {
        const HMODULE module =
            server ? LoadLibraryExW(bf::test::bin_path(L"server64.exe").c_str(), nullptr,
                                    DONT_RESOLVE_DLL_REFERENCES)
                   : load_client();
        ASSERT_NE(module, nullptr) << GetLastError();
        const auto* base = reinterpret_cast<const std::uint8_t*>(module);
        const mapping_part part = get_mapping_part(server);
        for (std::size_t i = 0; i < part.count; ++i) {
            const server_mapping_entry& e = mapping_entry_at(part, i);
            std::vector<std::uint64_t> record(0x40, 0);
            std::vector<std::uint64_t> result(4, 0);
            record[2] = reinterpret_cast<std::uint64_t>(result.data());
            EXPECT_EQ(call_keeps_registers(base + entry_rva(e.rva_size), record.data()), 1)
                << (server ? "server " : "client ") << std::string(e.name, e.name_length);
        }
    }
}

}  // namespace
