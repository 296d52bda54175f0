// The console window shared by the mods of one process, and the settings that hide it.
#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "log/console.h"
#include "log/log_state.h"

namespace bf::log {

namespace {

constexpr wchar_t launcher_settings[] = L"\\QuillonModdingLauncher\\settings.json";
constexpr char hide_key[] = "\"hideConsole\"";  // 13 bytes with its quotes
constexpr DWORD settings_read_limit = 16383;

bool handler_registered = false;  // under the log lock

// Ctrl+C and Ctrl+Break would end the game through the default handling; closing, log-off and
// shut-down go on to the next handler.
BOOL WINAPI console_control_handler(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

void hide_window() {
    if (HWND window = GetConsoleWindow()) ShowWindow(window, SW_HIDE);
}

bool settings_say_hide(const char* text, std::size_t length) {
    if (length < sizeof hide_key - 1) return false;
    const char* end = text + length;
    const char* key = std::search(text, end, hide_key, hide_key + sizeof hide_key - 1);
    if (key == end) return false;
    const char* colon = std::find(key, end, ':');
    if (colon == end) return false;
    const char* value = colon + 1;
    while (value < end && (*value == ' ' || *value == '\t' || *value == '\r' || *value == '\n')) ++value;
    return end - value >= 4 && std::memcmp(value, "true", 4) == 0;
}

}  // namespace

bool hide_console_requested() {
    wchar_t hide[8] = {};
    DWORD hide_length = GetEnvironmentVariableW(L"BF_HIDE_CONSOLE", hide, 8);
    if (hide_length != 0 && hide_length < 8 && hide[0] == L'1') return true;

    wchar_t appdata[260] = {};
    DWORD n = GetEnvironmentVariableW(L"APPDATA", appdata, 260);
    if (n == 0 || n >= 260) return false;
    std::wstring path = std::wstring(appdata, n) + launcher_settings;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string buffer(settings_read_limit, '\0');
    DWORD got = 0;
    BOOL read = ReadFile(file, buffer.data(), settings_read_limit, &got, nullptr);
    CloseHandle(file);
    if (!read) return false;
    return settings_say_hide(buffer.data(), got);
}

bool open_console(const char* title, std::size_t length) {
    log_state& state = log_state_record();
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.console) {
        if (hide_console_requested()) hide_window();
        return true;
    }
    const bool hide = hide_console_requested();
    // An existing console (another mod opened it) answers ERROR_ACCESS_DENIED; it is shared.
    if (!AllocConsole() && GetLastError() != ERROR_ACCESS_DENIED) return false;
    if (hide) hide_window();

    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          0, nullptr);
        if (out == INVALID_HANDLE_VALUE) return false;
        state.console_opened_here = true;
    }
    state.console = out;

    const std::wstring wide_title = title ? base::to_wide(std::string_view(title, length)) : std::wstring();
    SetConsoleTitleW(wide_title.c_str());
    if (SetConsoleCtrlHandler(console_control_handler, TRUE)) handler_registered = true;
    if (hide) hide_window();
    if (HWND window = GetConsoleWindow()) {
        if (HMENU menu = GetSystemMenu(window, FALSE)) DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND);
    }
    return true;
}

void remove_console_handler() {
    // Runs at process detach, under the loader lock: no lock of ours is taken, since the thread
    // that held it may have been ended with the process.
    if (handler_registered) {
        SetConsoleCtrlHandler(console_control_handler, FALSE);
        handler_registered = false;
    }
}

}  // namespace bf::log
