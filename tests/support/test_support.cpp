/*
 * Gives the tests their file, text and process helpers, with run() at the centre. It starts a
 * program with pipes for its standard handles, feeds it a script, collects its output on threads
 * and kills it at the time limit. run_standin and run_program are two ways into it: the first
 * sends a script and leaves standard error alone, the second sends none and captures standard
 * error. Failures come back as false, an empty value or an unset started flag, not as exceptions
 * of these helpers' own.
 */
#include "test_support.h"

#include <cstdio>

#include <windows.h>

#include <thread>

#include "base/text.h"

namespace bf::test {

std::wstring widen(const std::string& utf8) { return bf::base::to_wide(utf8); }

std::string narrow(const std::wstring& wide) { return bf::base::to_utf8(wide); }

std::wstring bin_dir() {
    wchar_t path[1024];
    DWORD n = GetModuleFileNameW(nullptr, path, 1024);
    std::wstring p(path, n);
    std::size_t slash = p.find_last_of(L"\\/");
    // The result has no trailing separator, which is why bin_path adds one.
    return slash == std::wstring::npos ? L"." : p.substr(0, slash);
}

std::wstring bin_path(const std::wstring& name) { return bin_dir() + L"\\" + name; }

std::wstring fresh_temp_dir(const std::wstring& tag) {
    // Taken once: tests change TMP inside the process afterwards.
    static const std::wstring root = [] {
        wchar_t base[MAX_PATH + 1];
        DWORD n = GetTempPathW(MAX_PATH + 1, base);
        // GetTempPathW ends its path with a backslash, and the fallback does too, so a name can be
        // appended directly.
        return n && n <= MAX_PATH ? std::wstring(base, n) : std::wstring(L".\\");
    }();
    static LONG counter = 0;
    for (;;) {
        wchar_t name[128];
        // The process id separates test programs running at once, and the interlocked counter
        // separates calls within one, even from several threads in the same tick.
        swprintf(name, 128, L"%ls_%lu_%lu_%ld", tag.c_str(), GetCurrentProcessId(), GetTickCount(),
                 InterlockedIncrement(&counter));
        std::wstring dir = root + name;
        if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return dir;  // the caller's first use will fail
    }
}

// On a read error the result is false, but contents keeps what was read up to then.
bool read_file(const std::wstring& path, std::string& contents) {
    contents.clear();
    // The wide sharing lets a file be read while another process still has it open for writing,
    // such as a log.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    char buffer[65536];
    DWORD got = 0;
    bool ok = true;
    for (;;) {
        if (!ReadFile(f, buffer, sizeof buffer, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        contents.append(buffer, got);
    }
    CloseHandle(f);
    return ok;
}

// A missing file and an empty one both give an empty string; use the other overload to tell them
// apart.
std::string read_file(const std::wstring& path) {
    std::string contents;
    read_file(path, contents);
    return contents;
}

// Replaces an existing file. Empty contents succeed without a write, as creating the file has
// already emptied it.
bool write_file(const std::wstring& path, const std::string& contents) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = contents.empty() ||
              (WriteFile(f, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
               written == contents.size());
    CloseHandle(f);
    return ok;
}

bool file_exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool copy_file(const std::wstring& from, const std::wstring& to) {
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

std::wstring copy_standin(const std::wstring& exe_name, const std::wstring& dir, const std::wstring& new_name,
                          bool modify) {
    const std::wstring target = dir + L"\\" + new_name;
    if (!copy_file(bin_path(exe_name), target)) return {};
    if (modify) {
        // With append access alone the write lands at the end of the file. One extra zero byte
        // changes the copy's size and contents while leaving all its earlier bytes as they were.
        HANDLE f = CreateFileW(target.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) return {};
        DWORD written = 0;
        BOOL ok = WriteFile(f, "\0", 1, &written, nullptr);
        CloseHandle(f);
        if (!ok || written != 1) return {};
    }
    return target;
}

std::vector<std::string> log_messages(const std::string& log_text, const std::string& mod_name) {
    const std::string prefix = "[" + mod_name + "] ";
    std::vector<std::string> messages;
    for (const std::string& line : split_lines(log_text)) {
        // The length test comes first, so the fixed positions are read only in lines long enough
        // to have them.
        bool stamped = line.size() >= 9 && line[2] == ':' && line[5] == ':' && line[8] == ' ';
        // For mod "longreach" the prefix is 12 characters, so "12:34:56 [longreach] loaded" is cut
        // at 21 and gives "loaded".
        if (stamped && line.compare(9, prefix.size(), prefix) == 0) messages.push_back(line.substr(9 + prefix.size()));
    }
    return messages;
}

// A final newline adds no empty line, but empty lines in between are kept: "a\r\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// command is not const because CreateProcessW may write into its buffer. After a failure
// GetLastError still holds the last attempt's error, which run() reports.
bool create_process(const wchar_t* exe, std::wstring& command, bool inherit_handles, DWORD flags, const wchar_t* dir,
                    STARTUPINFOW* startup_info, PROCESS_INFORMATION* process) {
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(exe, command.data(), nullptr, nullptr, inherit_handles ? TRUE : FALSE, flags, nullptr, dir,
                           startup_info, process))
            return true;
        // Only ERROR_INTERNAL_ERROR is tried again, up to three attempts in all; other errors
        // return at once.
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == attempts) return false;
    }
}

std::string run_result::output() const {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
}

namespace {

// Everything a pipe gives until its writers are gone.
void drain(HANDLE pipe, std::string& into) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
}

// Runs exe with the script on its standard input; standard error goes to errors when asked for,
// to this program's own otherwise.
run_result run(const std::wstring& exe, const std::string& script, std::uint32_t time_limit_ms,
               const std::wstring& working_dir, const std::wstring& arguments, bool capture_errors) {
    run_result result;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE in_read, in_write, out_read, out_write;
    HANDLE err_read = nullptr, err_write = nullptr;
    if (!CreatePipe(&in_read, &in_write, &sa, 0)) return result;
    if (!CreatePipe(&out_read, &out_write, &sa, 0)) {
        CloseHandle(in_read);
        CloseHandle(in_write);
        return result;
    }
    if (capture_errors && !CreatePipe(&err_read, &err_write, &sa, 0)) {
        CloseHandle(in_read);
        CloseHandle(in_write);
        CloseHandle(out_read);
        CloseHandle(out_write);
        return result;
    }
    // This process's pipe ends must not reach the child. If the child held a copy of in_write,
    // closing ours would never end its standard input.
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    if (capture_errors) SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_read;
    si.hStdOutput = out_write;
    si.hStdError = capture_errors ? err_write : GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    std::wstring command = L"\"" + exe + L"\"";
    if (!arguments.empty()) command += L" " + arguments;
    std::wstring dir = working_dir;
    // Without a working directory the program runs in its own folder.
    if (dir.empty()) {
        std::size_t slash = exe.find_last_of(L"\\/");
        if (slash != std::wstring::npos) dir = exe.substr(0, slash);
    }
    const bool created = create_process(exe.c_str(), command, true, 0, dir.empty() ? nullptr : dir.c_str(), &si, &pi);
    // Taken before the CloseHandle calls, which could replace the error.
    const DWORD create_error = GetLastError();
    // The child has its own copies by now. Were out_write or err_write left open here, the pipes
    // would keep a writer and the drains would never end.
    CloseHandle(in_read);
    CloseHandle(out_write);
    if (capture_errors) CloseHandle(err_write);
    if (!created) {
        std::fprintf(stderr, "run_standin: CreateProcessW failed with error %lu\n", create_error);
        CloseHandle(in_write);
        CloseHandle(out_read);
        if (capture_errors) CloseHandle(err_read);
        return result;
    }
    result.started = true;

    std::string output;
    std::string errors;
    // Reading starts before the wait, because a child that fills a pipe blocks until someone
    // empties it. Each pipe has its own thread, so neither can hold up the other.
    std::thread reader([&] { drain(out_read, output); });
    std::thread error_reader;
    if (capture_errors) error_reader = std::thread([&] { drain(err_read, errors); });
    // Scripts are small: the whole script fits the pipe, so writing it before reading cannot block.
    DWORD written = 0;
    if (!script.empty()) WriteFile(in_write, script.data(), static_cast<DWORD>(script.size()), &written, nullptr);
    // Closing the write end gives the child the end of its input after the script.
    CloseHandle(in_write);

    if (WaitForSingleObject(pi.hProcess, time_limit_ms) != WAIT_OBJECT_0) {
        result.timed_out = true;
        TerminateProcess(pi.hProcess, 99);
        // TerminateProcess returns before the process is gone, so its end is awaited, for at most
        // five seconds.
        WaitForSingleObject(pi.hProcess, 5000);
    }
    // The reader thread owns output until this join, which returns once the pipe has no writer
    // left.
    reader.join();
    if (capture_errors) {
        error_reader.join();
        CloseHandle(err_read);
        result.errors = split_lines(errors);
    }
    DWORD code = 0;
    // A run killed above normally reports 99 here, so timed_out is what tells it from a program
    // that chose that code.
    GetExitCodeProcess(pi.hProcess, &code);
    result.exit_code = code;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(out_read);
    result.lines = split_lines(output);
    // A run that printed nothing is a failure of the run itself: say how it ended.
    if (output.empty() && !capture_errors)
        std::fprintf(stderr, "run_standin: no output, exit code %lu%s\n", static_cast<unsigned long>(code),
                     result.timed_out ? " (killed after the time limit)" : "");
    return result;
}

}  // namespace

run_result run_standin(const std::wstring& exe, const std::string& script, std::uint32_t time_limit_ms,
                       const std::wstring& working_dir, const std::wstring& arguments) {
    return run(exe, script, time_limit_ms, working_dir, arguments, false);
}

// With an empty script the program finds its standard input at its end straight away.
run_result run_program(const std::wstring& exe, const std::wstring& arguments, std::uint32_t time_limit_ms) {
    return run(exe, "", time_limit_ms, L"", arguments, true);
}

// Joins the words of a text and capitalises each first letter: "read-only chunk 2" gives
// "ReadOnlyChunk2". Different texts can give the same name, as "a b" and "a-b" both give "AB".
std::string case_name(const std::string& text) {
    std::string name;
    bool word_start = true;
    for (char c : text) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) {
            word_start = true;
            continue;
        }
        name += word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        word_start = false;
    }
    return name;
}

std::string env_line(const std::string& name, const std::wstring& value) {
    return "env " + name + "=" + narrow(value) + "\n";
}

}  // namespace bf::test
