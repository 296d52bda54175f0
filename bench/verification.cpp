// Time of the game verification on the stand-in client, in its two pieces: hashing the
// executable file (hash_file_sha256) and the signature pass over the 194 entries of the client
// part on the image mapped section by section. The baseline, measured in the same run, is a plain
// read of the same file in the same 64 KiB chunks; the ratios say what the verification costs
// beyond reading the file. Usage: bench_verification.exe [CLIENT_EXE] (default: brinefold64.exe
// next to this program).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/mapping.h"
#include "game/signature_pass.h"
#include "game/verify.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

std::wstring default_client() {
    wchar_t buffer[1040];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 1040);
    std::wstring path(buffer, n);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"brinefold64.exe";
}

// Reads the whole file as the hash does, without hashing; the bytes read.
long long plain_read(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    static std::vector<unsigned char> chunk(65536);
    long long total = 0;
    DWORD got = 0;
    while (ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) && got != 0) total += got;
    CloseHandle(file);
    return total;
}

// The executable laid out at its RVAs (headers and each section's raw data), as the loader maps it.
unsigned char* map_image(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    bool ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size();
    CloseHandle(file);
    if (!ok || bytes.size() < sizeof(IMAGE_DOS_HEADER)) return nullptr;
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
    auto* image = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, nt->OptionalHeader.SizeOfImage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (image == nullptr) return nullptr;
    std::memcpy(image, bytes.data(), nt->OptionalHeader.SizeOfHeaders);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        std::size_t n = section->SizeOfRawData < section->Misc.VirtualSize || section->Misc.VirtualSize == 0
                            ? section->SizeOfRawData
                            : section->Misc.VirtualSize;
        std::memcpy(image + section->VirtualAddress, bytes.data() + section->PointerToRawData, n);
    }
    return image;
}

template <class F>
double best_of(int runs, F&& work) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        auto start = clock_type::now();
        work();
        double t = seconds_since(start);
        if (t < best) best = t;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::wstring client = default_client();
    if (argc > 1) {
        int n = MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, nullptr, 0);
        client.assign(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, client.data(), n);
    }
    const long long size = plain_read(client);  // also warms the file cache
    unsigned char* image = map_image(client);
    if (size <= 0 || image == nullptr) {
        std::fprintf(stderr, "cannot read the client executable\n");
        return 1;
    }
    const bf::game::mapping_part part = bf::game::get_mapping_part(false);

    bool digest_ok = true;
    std::size_t matched = 0;
    const int runs = 10;
    const double read_s = best_of(runs, [&] { plain_read(client); });
    const double hash_s = best_of(runs, [&] {
        bf::game::file_digest d = bf::game::hash_file_sha256(client.c_str());
        digest_ok = digest_ok && d.ok && d.text == part.sha256;
    });
    // The pass is short: time many in a row and take the mean of the best batch.
    const int passes = 1000;
    const double pass_s = best_of(runs,
                                  [&] {
                                      for (int i = 0; i < passes; ++i)
                                          matched = bf::game::match_signatures(image, part);
                                  }) /
                          passes;
    const double whole_s = hash_s + pass_s;

    const double mb = double(size) / 1e6;
    std::printf("verification of the stand-in client (%.1f MB), best of %d runs\n", mb, runs);
    std::printf("  plain read (baseline)   %8.2f ms  %7.0f MB/s\n", read_s * 1e3, mb / read_s);
    std::printf("  hash_file_sha256        %8.2f ms  %7.0f MB/s  %.2fx the plain read%s\n", hash_s * 1e3,
                mb / hash_s, hash_s / read_s, digest_ok ? "" : "  (DIGEST DIFFERS FROM THE MAPPING)");
    std::printf("  signature pass          %8.2f us  (%zu/%zu entries)  %.4fx the plain read\n", pass_s * 1e6,
                matched, part.count, pass_s / read_s);
    std::printf("  whole verification      %8.2f ms  %.2fx the plain read\n", whole_s * 1e3, whole_s / read_s);
    return digest_ok && matched == part.count ? 0 : 1;
}
