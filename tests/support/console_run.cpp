// The console comes from a pseudo console (Wine gives a console without a terminal no output).
// This test process attaches to it through a holder process that waits on the console's input,
// so that the console outlives the run and its text can be read after the run's end.
#define _WIN32_WINNT 0x0A00
#define NTDDI_VERSION 0x0A000006
#include "console_run.h"

#include <windows.h>

#include <memory>
#include <thread>

#include "test_support.h"

namespace bf::test {

namespace {

// The text is read back row by row, so a line of more than 400 columns would come out as several
// rows.
constexpr SHORT console_columns = 400;
constexpr SHORT console_rows = 300;

// Owns the pipes, the console and the reading thread. Members stay null until made, so the
// destructor can also clean up after an open that failed halfway.
struct pseudo_console {
    HANDLE input_read = nullptr, input_write = nullptr, output_read = nullptr, output_write = nullptr;
    HPCON console = nullptr;
    std::thread drain;  // the console's terminal output, read so that the console never blocks on it

    bool open() {
        if (!CreatePipe(&input_read, &input_write, nullptr, 0) || !CreatePipe(&output_read, &output_write, nullptr, 0))
            return false;
        if (FAILED(CreatePseudoConsole(COORD{console_columns, console_rows}, input_read, output_write, 0, &console)))
            return false;
        // The handle is captured by value. The loop ends when ReadFile fails, which happens once
        // every write end of the pipe is closed.
        drain = std::thread([pipe = output_read] {
            char buffer[4096];
            DWORD got = 0;
            while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            }
        });
        return true;
    }
    // The order matters. The console is closed while drain still reads, because closing can wait
    // for its last output to be taken. Closing output_write then ends drain's ReadFile; joining
    // before that would block forever. output_read goes last, when nobody reads from it.
    ~pseudo_console() {
        if (console) ClosePseudoConsole(console);
        for (HANDLE h : {input_read, input_write, output_write})
            if (h) CloseHandle(h);
        if (drain.joinable()) drain.join();
        if (output_read) CloseHandle(output_read);
    }
};

// A process in the pseudo console that waits for input that never comes.
bool start_holder(const pseudo_console& pc, PROCESS_INFORMATION& holder) {
    SIZE_T size = 0;
    // This first call fails by design and only reports the size needed.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return false;
    // For this attribute the value is the console handle itself, not a pointer to it.
    const bool set = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, pc.console,
                                               sizeof pc.console, nullptr, nullptr);
    STARTUPINFOEXW si{};
    // The size is that of the extended structure, as EXTENDED_STARTUPINFO_PRESENT requires.
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;  // the console's own handles, not this process's
    si.lpAttributeList = attributes;
    std::wstring command = L"\"" + bin_path(L"modhost.exe") + L"\"";
    const bool created =
        set && create_process(nullptr, command, false, EXTENDED_STARTUPINFO_PRESENT, nullptr, &si.StartupInfo, &holder);
    DeleteProcThreadAttributeList(attributes);
    return created;
}

std::string row_text(HANDLE out, SHORT row, SHORT width) {
    std::wstring text(static_cast<std::size_t>(width), L' ');
    DWORD got = 0;
    // If the read fails, got stays 0 and the row comes back empty.
    ReadConsoleOutputCharacterW(out, text.data(), static_cast<DWORD>(width), COORD{0, row}, &got);
    text.resize(got);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return narrow(text);
}

// Attaches this process to a holder's console: a minute for the holder's console to come, which
// under a loaded test run has taken more than 20 s. A holder that ended before its console came
// (under load Wine has failed a new process's first call of its server) is started again, twice.
bool attach_to_holder(std::unique_ptr<pseudo_console>& pc, PROCESS_INFORMATION& holder) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        pc = std::make_unique<pseudo_console>();
        holder = PROCESS_INFORMATION{};
        if (!pc->open() || !start_holder(*pc, holder)) return false;
        for (const ULONGLONG until = GetTickCount64() + 60000; GetTickCount64() < until;) {
            if (AttachConsole(holder.dwProcessId)) return true;
            if (WaitForSingleObject(holder.hProcess, 1) == WAIT_OBJECT_0) break;
        }
        TerminateProcess(holder.hProcess, 0);
        WaitForSingleObject(holder.hProcess, 5000);
        CloseHandle(holder.hProcess);
        CloseHandle(holder.hThread);
        holder = PROCESS_INFORMATION{};
    }
    return false;
}

}  // namespace

console_run run_standin_in_console(const std::wstring& exe, const std::wstring& script_file,
                                   std::uint32_t time_limit_ms) {
    console_run result;
    const HANDLE saved[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                             GetStdHandle(STD_ERROR_HANDLE)};
    FreeConsole();
    std::unique_ptr<pseudo_console> pc;
    PROCESS_INFORMATION holder{};
    const bool attached = attach_to_holder(pc, holder);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = attached ? CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inherit, OPEN_EXISTING, 0, nullptr)
                          : INVALID_HANDLE_VALUE;
    if (out != INVALID_HANDLE_VALUE) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = out;
        si.hStdError = out;
        PROCESS_INFORMATION pi{};
        std::wstring command = L"\"" + exe + L"\" --script \"" + script_file + L"\"";
        const std::size_t slash = exe.find_last_of(L"\\/");
        const std::wstring dir = slash == std::wstring::npos ? std::wstring() : exe.substr(0, slash);
        if (create_process(exe.c_str(), command, true, 0, dir.empty() ? nullptr : dir.c_str(), &si, &pi)) {
            result.started = true;
            if (WaitForSingleObject(pi.hProcess, time_limit_ms) != WAIT_OBJECT_0) {
                result.timed_out = true;
                TerminateProcess(pi.hProcess, 99);
                WaitForSingleObject(pi.hProcess, 5000);
            }
            DWORD code = 0;
            GetExitCodeProcess(pi.hProcess, &code);
            result.exit_code = code;
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        wchar_t title[256] = {};
        GetConsoleTitleW(title, 256);
        result.title = narrow(title);
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (GetConsoleScreenBufferInfo(out, &info))
            for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row)
                result.rows.push_back(row_text(out, row, info.dwSize.X));
        CloseHandle(out);
    }
    if (attached) FreeConsole();
    SetStdHandle(STD_INPUT_HANDLE, saved[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
    SetStdHandle(STD_ERROR_HANDLE, saved[2]);
    if (holder.hProcess) {
        TerminateProcess(holder.hProcess, 0);
        WaitForSingleObject(holder.hProcess, 5000);
        CloseHandle(holder.hProcess);
        CloseHandle(holder.hThread);
    }
    return result;
}

}  // namespace bf::test
