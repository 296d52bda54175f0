// What 1,000 cycles of load, start, shutdown and unload of longreach.dll leave behind in one
// stand-in client process: its handles, committed memory and free TLS indexes after the last
// cycle against the same figures after the first (the baseline of the same run).
// Usage: bench_lifecycle.exe [CLIENT_EXE] (default: brinefold64.exe next to this program);
// longreach.dll is taken from the client's folder.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Writes all the cycles into one script, has a single client process run it and compares the two
// sets of figures that the client prints. main prepares the folder and the script, run_client
// collects the output through a pipe and resource_lines parses it. The loads happen in the client,
// so this program's own handles and memory don't enter the figures. Growth is only reported: exit
// code 1 means that the script could not be written or the run was incomplete.
constexpr int cycles = 1000;

// Keeps the trailing separator, so a file name can be appended directly. Without a separator npos
// + 1 wraps to 0 and the result is empty, which leaves the DLL's name relative.
std::wstring folder_of(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/") + 1); }

// The length is passed explicitly, so n counts no terminator; empty input or a failed conversion
// gives an empty string.
std::string narrow(const std::wstring& wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
    return text;
}

bool write_file(const std::wstring& path, const std::string& text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A short write counts as a failure too, since a cut script would run fewer cycles.
    const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size();
    CloseHandle(file);
    return ok;
}

// Runs the client on the script file; its standard output, or empty when it could not run.
std::string run_client(const std::wstring& client, const std::wstring& script) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0)) return {};
    // The client inherits every inheritable handle, and it needs only the write end.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out_write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // CreateProcessW may modify the command line, so it gets a mutable string; the quotes keep
    // paths with spaces whole.
    std::wstring command = L"\"" + client + L"\" --script \"" + script + L"\"";
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(client.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    // Must come before the read loop: while this process holds a write end, ReadFile would never
    // report the end of the pipe after the client exits.
    CloseHandle(out_write);
    std::string output;
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(out_read, buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
        // Waiting only after the output is drained avoids a deadlock in which the client blocks on
        // a full pipe.
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(out_read);
    return output;
}

// The field types must match the %lu, %llu and %lu of the sscanf in resource_lines.
struct resources {
    unsigned long handles = 0;
    unsigned long long committed_kib = 0;
    unsigned long tls_free = 0;
};

std::vector<resources> resource_lines(const std::string& output) {
    std::vector<resources> found;
    std::size_t at = 0;
    while ((at = output.find("resources ", at)) != std::string::npos) {
        resources r;
        if (std::sscanf(output.c_str() + at, "resources handles %lu committed %llu KiB tls-free %lu", &r.handles,
                        &r.committed_kib, &r.tls_free) == 3)
            found.push_back(r);
        // Steps over the 10 characters of "resources ", so the search moves on even when the line
        // did not parse.
        at += 10;
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    wchar_t self[1040];
    const DWORD n = GetModuleFileNameW(nullptr, self, 1040);
    std::wstring client = folder_of(std::wstring(self, n)) + L"brinefold64.exe";
    if (argc > 1) {
        const int w = MultiByteToWideChar(CP_ACP, 0, argv[1], -1, nullptr, 0);
        // At least one character, so that the resize below, which drops the terminator counted by
        // the -1 length, cannot go below zero. A failed conversion thus ends up empty and keeps
        // the default client.
        std::wstring given(static_cast<std::size_t>(w > 0 ? w : 1), L'\0');
        if (w > 0) MultiByteToWideChar(CP_ACP, 0, argv[1], -1, given.data(), w);
        given.resize(given.size() - 1);
        if (!given.empty()) client = given;
    }

    // A folder of its own for the log and the settings.
    wchar_t temp[MAX_PATH + 1];
    const DWORD t = GetTempPathW(MAX_PATH + 1, temp);
    // The process id keeps simultaneous runs apart.
    const std::wstring root = std::wstring(temp, t) + L"bench_lifecycle_" + std::to_wstring(GetCurrentProcessId());
    const std::wstring tmp = root + L"\\tmp\\";
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW(tmp.c_str(), nullptr);
    const std::string cycle = "load " + narrow(folder_of(client)) + "longreach.dll\nwait-start\nshutdown\nunload\n";
    // The environment is set before the first load, and the first figures are taken after one full
    // cycle, so one-time costs fall into the baseline.
    std::string script = "env TMP=" + narrow(tmp) + "\nenv TEMP=" + narrow(tmp) + "\nenv LOCALAPPDATA=" +
                         narrow(root) + "\nenv APPDATA=" + narrow(root) + "\n" + cycle + "resources\n";
    // Starts at 1 because one cycle is already in the script: 999 more make 1,000.
    for (int i = 1; i < cycles; ++i) script += cycle;
    script += "resources\n";
    const std::wstring script_path = root + L"\\cycles.txt";
    if (!write_file(script_path, script)) {
        std::fprintf(stderr, "cannot write %s\n", narrow(script_path).c_str());
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    const std::string output = run_client(client, script_path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<resources> found = resource_lines(output);
    std::size_t shut_down = 0;
    // The newline in the pattern accepts a result of exactly 0, not one that merely starts with 0.
    for (std::size_t at = output.find("shutdown longreach 0\n"); at != std::string::npos;
         at = output.find("shutdown longreach 0\n", at + 1))
        ++shut_down;
    // A client that did not start gives empty output and ends here as well.
    if (found.size() != 2 || shut_down != cycles) {
        std::fprintf(stderr, "the client did not run all %d cycles (%zu shut down); its output ends:\n%s\n", cycles,
                     shut_down, output.substr(output.size() > 2000 ? output.size() - 2000 : 0).c_str());
        return 1;
    }
    const resources& first = found[0];
    const resources& last = found[1];
    std::printf("%d cycles of load, start, shutdown and unload of longreach.dll in one client (%.1f s, %.1f ms a cycle)\n",
                cycles, seconds, 1000.0 * seconds / cycles);
    std::printf("  %-22s %16s %16s %10s\n", "", "after cycle 1", "after the last", "ratio");
    std::printf("  %-22s %16lu %16lu %10.4f\n", "handles", first.handles, last.handles,
                static_cast<double>(last.handles) / first.handles);
    std::printf("  %-22s %16llu %16llu %10.4f\n", "committed memory (KiB)", first.committed_kib, last.committed_kib,
                static_cast<double>(last.committed_kib) / first.committed_kib);
    std::printf("  %-22s %16lu %16lu %10.4f\n", "free TLS indexes", first.tls_free, last.tls_free,
                static_cast<double>(last.tls_free) / first.tls_free);
    // The figures lie cycles - 1 = 999 cycles apart. Converting to double first lets a decrease
    // come out negative instead of wrapping. Free TLS indexes are subtracted the other way round,
    // so a positive number means loss: 1050 falling to 51 gives 1.00 per cycle.
    std::printf("  growth per cycle: %.2f handles, %.2f KiB, %.2f TLS indexes\n",
                (static_cast<double>(last.handles) - first.handles) / (cycles - 1),
                (static_cast<double>(last.committed_kib) - first.committed_kib) / (cycles - 1),
                (static_cast<double>(first.tls_free) - last.tls_free) / (cycles - 1));
    return 0;
}
