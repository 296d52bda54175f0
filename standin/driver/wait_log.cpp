// wait-log TEXT[|TEXT...]: waits, at most 10 s, until the shared log file of this process holds one
// of the texts. A mod's status turns to running before its start has done its work, so a scenario
// that needs that work done waits for the line the start ends with.
#include "driver.h"
#include "log/log.h"

namespace standin {
namespace {

constexpr DWORD longest_wait_ms = 10000;

std::string read_whole(const std::wstring& path) {
    std::string text;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(file);
    return text;
}

std::vector<std::string> alternatives(const std::string& args) {
    std::vector<std::string> texts;
    std::size_t from = 0;
    while (from <= args.size()) {
        const std::size_t bar = args.find('|', from);
        const std::string text = args.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        if (!text.empty()) texts.push_back(text);
        if (bar == std::string::npos) break;
        from = bar + 1;
    }
    return texts;
}

}  // namespace

void wait_log_command(driver_state&, const std::string& args) {
    const std::vector<std::string> texts = alternatives(args);
    if (texts.empty()) {
        emit_error("usage: wait-log TEXT[|TEXT...]");
        return;
    }
    // The log file as the mods find it.
    const std::wstring path = widen(bf::log::log_path());
    const ULONGLONG until = GetTickCount64() + longest_wait_ms;
    for (;;) {
        const std::string log = read_whole(path);
        for (const std::string& text : texts) {
            if (log.find(text) != std::string::npos) {
                emit("wait-log ok");
                return;
            }
        }
        if (GetTickCount64() >= until) break;
        Sleep(10);
    }
    emit("wait-log timed out");
}

}  // namespace standin
