// Where a client RVA lies in this executable's own game image.
#include "driver.h"
#include "game/translation.h"

namespace standin {

namespace {

// The PE headers sit at the module's base, and SizeOfImage spans all sections as mapped, so it is
// the bound for a valid RVA.
std::size_t image_size(const unsigned char* base) {
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    return nt->OptionalHeader.SizeOfImage;
}

// One VirtualQuery answers for a run of pages alike in state and protection, so a range that
// crosses sections takes several turns. A count of 0 gives true without a query.
bool committed(const unsigned char* address, std::size_t count) {
    const unsigned char* end = address + count;
    while (address < end) {
        MEMORY_BASIC_INFORMATION info;
        if (!VirtualQuery(address, &info, sizeof info)) return false;
        if (info.State != MEM_COMMIT || (info.Protect & (PAGE_NOACCESS | PAGE_GUARD))) return false;
        address = static_cast<const unsigned char*>(info.BaseAddress) + info.RegionSize;
    }
    return true;
}

}  // namespace

unsigned char* game_bytes(std::uint32_t client_rva, std::size_t count, std::string& why) {
    std::uint32_t rva = client_rva;
#if STANDIN_SERVER
    std::optional<std::uint32_t> server = bf::game::translate_rva(client_rva);
    if (!server) {
        why = "no server place for client rva " + hex_rva(client_rva);
        return nullptr;
    }
    rva = *server;
#endif
    auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleW(nullptr));
    const std::size_t size = image_size(base);
    // The first test keeps size - rva from wrapping, and comparing count with that remainder
    // avoids an rva + count that could overflow.
    if (rva >= size || count > size - rva) {
        why = "rva " + hex_rva(client_rva) + " is outside the game image";
        return nullptr;
    }
    if (!committed(base + rva, count)) {
        why = "rva " + hex_rva(client_rva) + " is not readable";
        return nullptr;
    }
    return base + rva;
}

std::uint32_t client_rva_of(const void* address) {
    const auto rva = static_cast<std::uint32_t>(static_cast<const unsigned char*>(address) -
                                                reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr)));
#if STANDIN_SERVER
    // The subtraction is unsigned: an rva below server_start wraps to a huge value and fails the
    // same comparison that checks the upper end. An address in no record falls through and keeps
    // its own rva.
    for (const bf::game::translation_record& r : bf::game::translation_table)
        if (rva - r.server_start < r.length) return rva - r.server_start + r.client_start;
#endif
    return rva;
}

}  // namespace standin
