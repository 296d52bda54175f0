// Time of longreach-check on the stand-in client: the whole check of the file (read, headers,
// SHA-256, the signatures of both parts) and the scan of the code for every entry's signature (what
// "--all --scan" does on a game whose every function moved). The baseline, measured in the same
// run, is a plain read of the same file in 64 KiB chunks. Usage: bench_check.exe [CLIENT_EXE]
// (default: brinefold64.exe next to this program).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "check/file_check.h"
#include "check/pe_file.h"
#include "check/scan.h"
#include "game/mapping.h"
#include "base/text.h"

namespace {

using clock_type = std::chrono::steady_clock;

template <class F>
double best_of(int runs, F&& work) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const auto start = clock_type::now();
        work();
        const double t = std::chrono::duration<double>(clock_type::now() - start).count();
        if (t < best) best = t;
    }
    return best;
}

std::wstring default_client() {
    wchar_t buffer[1040];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 1040);
    const std::wstring path(buffer, n);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"brinefold64.exe";
}

long long plain_read(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    static std::vector<unsigned char> chunk(65536);
    long long total = 0;
    DWORD got = 0;
    while (ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) && got != 0) total += got;
    CloseHandle(file);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const std::wstring client = argc > 1 ? bf::base::to_wide(argv[1]) : default_client();
    const long long size = plain_read(client);  // also warms the file cache
    bf::check::pe_result read = bf::check::read_pe_file(client);
    if (size <= 0 || read.error != bf::check::pe_error::none) {
        std::fprintf(stderr, "cannot read the client executable: %s\n", read.text.c_str());
        return 1;
    }
    const bf::game::mapping_part part = bf::game::get_mapping_part(false);
    std::vector<bf::game::signature_pattern> patterns;
    for (std::size_t i = 0; i < part.count; ++i) {
        const bf::game::server_mapping_entry& e = bf::game::mapping_entry_at(part, i);
        patterns.push_back(*bf::game::parse_signature({e.signature, e.signature_length}));
    }

    const int runs = 5;
    bool verified = true;
    std::size_t places = 0;
    const double read_s = best_of(runs, [&] { plain_read(client); });
    const double check_s = best_of(runs, [&] {
        bf::check::pe_result r = bf::check::read_pe_file(client);
        verified = verified && bf::check::check_file(client, r.file).report.verified;
    });
    const double scan_s = best_of(runs, [&] {
        places = 0;
        for (const auto& p : patterns) places += bf::check::find_signature(read.file, p).size();
    });

    const double mb = double(size) / 1e6;
    std::printf("longreach-check on the stand-in client (%.1f MB), best of %d runs\n", mb, runs);
    std::printf("  plain read (baseline)        %8.2f ms\n", read_s * 1e3);
    std::printf("  whole check of the file      %8.2f ms  %.2fx the plain read%s\n", check_s * 1e3, check_s / read_s,
                verified ? "" : "  (THE FILE DID NOT MATCH)");
    std::printf("  scan for all %zu signatures %8.2f ms  %.2fx the plain read (%zu places)\n", part.count,
                scan_s * 1e3, scan_s / read_s, places);
    return verified ? 0 : 1;
}
