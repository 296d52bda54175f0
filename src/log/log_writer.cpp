// The one log call: each line goes to the console (when open) and is appended to the shared log file.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwctype>

#include "base/text.h"
#include "log/log_state.h"
#include "log/log_writer.h"

namespace bf::log {

namespace {

constexpr wchar_t log_file_name[] = L"brinefold_mods.log";
constexpr DWORD path_capacity = 520;
constexpr DWORD append_wait_ms = 1000;

std::string format_text(const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n <= 0) return {};
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    if (std::vsnprintf(text.data(), text.size(), format, args) < 0) return {};
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// The one place the log file's path is made.
std::wstring log_file() {
    wchar_t folder[path_capacity];
    DWORD n = GetTempPathW(path_capacity, folder);
    std::wstring path = (n == 0 || n >= path_capacity) ? std::wstring(L".\\") : std::wstring(folder, n);
    return path + log_file_name;
}

std::wstring previous_log_path(const std::wstring& path) {
    std::size_t dot = path.rfind(L'.');
    return (dot == std::wstring::npos ? path : path.substr(0, dot)) + L".old.log";
}

// The append lock's name for a log file: from its full path, lower-cased since file names do not
// tell case apart, so that every process that writes the file finds the same lock. A hash keeps
// the name short; two paths of one hash merely share a lock.
std::wstring append_lock_name(const std::wstring& path) {
    wchar_t full[2 * path_capacity];
    const DWORD n = GetFullPathNameW(path.c_str(), 2 * path_capacity, full, nullptr);
    const std::wstring key = (n == 0 || n >= 2 * path_capacity) ? path : std::wstring(full, n);
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (wchar_t c : key) {
        hash ^= static_cast<std::uint16_t>(towlower(c));
        hash *= 1099511628211ull;
    }
    wchar_t name[64];
    swprintf(name, 64, L"Local\\bf_mods_log_append_%016llx", static_cast<unsigned long long>(hash));
    return name;
}

// The append lock of this log file, made (or found) at its first write; null when it cannot be had.
HANDLE append_lock(log_state& state, const std::wstring& path) {
    if (state.append_mutex && state.append_path == path) return state.append_mutex;
    if (state.append_mutex) CloseHandle(state.append_mutex);
    state.append_mutex = CreateMutexW(nullptr, FALSE, append_lock_name(path).c_str());
    state.append_path = state.append_mutex ? path : std::wstring();
    return state.append_mutex;
}

// At namespace scope, not a function-local static (see base/compat.h).
log_state module_log;

}  // namespace

log_state& log_state_record() { return module_log; }

void write_line_locked(log_state& state, const std::string& line) {
    if (state.console) {
        std::wstring wide = base::to_wide(line);
        DWORD written = 0;
        WriteConsoleW(state.console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    }
    std::wstring path = log_file();
    // Wine finds the end of an append-only file and writes there in two steps, so two writers
    // appending at once, in one process or in two, can overwrite each other's lines. One lock per
    // log file around the move and the append keeps lines whole; it is never waited for long, so a
    // stuck holder cannot stop the log.
    HANDLE lock = append_lock(state, path);
    const DWORD waited = lock ? WaitForSingleObject(lock, append_wait_ms) : WAIT_FAILED;
    rotate_log();
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        CloseHandle(file);
    }
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ReleaseMutex(lock);
}

void release_log_handles() {
    // The module's threads have ended and its hooks are out: no line is being written. No lock is
    // taken; this runs under the loader lock.
    log_state& state = module_log;
    if (state.append_mutex) CloseHandle(state.append_mutex);
    state.append_mutex = nullptr;
    state.append_path.clear();
    if (state.console_opened_here && state.console) CloseHandle(state.console);
    state.console = nullptr;
    state.console_opened_here = false;
}

void mod_log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = format ? format_text(format, args) : std::string();
    va_end(args);
    // The message is passed as an argument so that a "%" in it is not read as a format twice.
    log_line("%s\n", message.c_str());
}

void log_line(const char* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    std::string text = format_text(format, args);
    va_end(args);

    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u ", static_cast<unsigned>(now.wHour),
                  static_cast<unsigned>(now.wMinute), static_cast<unsigned>(now.wSecond));

    log_state& state = log_state_record();
    std::string name;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        name = state.name;
    }
    std::string line = stamp;
    if (!name.empty()) line += "[" + name + "] ";
    line += text;

    std::lock_guard<std::mutex> hold(state.lock);
    write_line_locked(state, line);
}

void set_log_name(const char* text, std::size_t length) {
    log_state& state = log_state_record();
    std::lock_guard<std::mutex> hold(state.lock);
    state.name.assign(text ? text : "", text ? length : 0);
}

std::string log_path() { return base::to_utf8(log_file()); }

void rotate_log() {
    log_state& state = log_state_record();
    if (state.rotation_done) return;
    state.rotation_done = true;

    wchar_t exe[path_capacity];
    DWORD n = GetModuleFileNameW(nullptr, exe, path_capacity);
    const std::wstring base = base::lower_file_name(std::wstring_view(exe, n < path_capacity ? n : 0));
    if (base != L"brinefold64.exe" && base != L"server64.exe") return;

    wchar_t mutex_name[96];
    swprintf(mutex_name, 96, L"Local\\bf_mods_log_session_%lu", GetCurrentProcessId());
    HANDLE mutex = CreateMutexW(nullptr, TRUE, mutex_name);
    if (!mutex) return;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        WaitForSingleObject(mutex, 3000);
        ReleaseMutex(mutex);
        CloseHandle(mutex);  // the module that made it keeps it for the process
        return;
    }
    // Made here and never closed, so once per process: its existence tells every later mod of
    // this process, also after this module is freed, that the log was rotated.
    std::wstring log = log_file();
    MoveFileExW(log.c_str(), previous_log_path(log).c_str(), MOVEFILE_REPLACE_EXISTING);
    ReleaseMutex(mutex);
}

}  // namespace bf::log
