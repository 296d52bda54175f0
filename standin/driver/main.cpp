// The stand-in game's driver: reads a scenario (--script FILE or standard input), one command a
// line, and prints one result line per command.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

#include "driver.h"

namespace {

// "#" at the start of a word starts a comment.
std::string strip_comment(const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
    return line;
}

// Windows editors start a UTF-8 file with a byte order mark; it is no part of the first command.
std::string without_byte_order_mark(const std::string& line) {
    return line.rfind("\xEF\xBB\xBF", 0) == 0 ? line.substr(3) : line;
}

std::string trim(const std::string& text) {
    std::size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    std::size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

// The program's arguments as UTF-16, so that a script path need not be in the ANSI code page:
// blanks separate them, double quotes group them (a path cannot hold a quote).
std::vector<std::wstring> wide_arguments() {
    std::vector<std::wstring> args;
    const wchar_t* p = GetCommandLineW();
    for (;;) {
        while (*p == L' ' || *p == L'\t') ++p;
        if (!*p) break;
        std::wstring arg;
        bool quoted = false;
        for (; *p && (quoted || (*p != L' ' && *p != L'\t')); ++p) {
            if (*p == L'"')
                quoted = !quoted;
            else
                arg += *p;
        }
        args.push_back(arg);
    }
    return args;
}

void run_line(standin::driver_state& state, const std::string& raw) {
    std::string line = trim(strip_comment(raw));
    if (line.empty()) return;
    // The commands read their arguments as C text, which would end at the NUL.
    if (line.find('\0') != std::string::npos) {
        standin::emit_error("a NUL byte inside the line");
        return;
    }
    std::size_t space = line.find_first_of(" \t");
    std::string word = line.substr(0, space);
    std::string args = space == std::string::npos ? std::string() : trim(line.substr(space));
    for (std::size_t i = 0; i < standin::command_count; ++i) {
        if (word == standin::commands[i].name) {
            standin::commands[i].handler(state, args);
            return;
        }
    }
    standin::emit_error("unknown command '" + word + "'");
}

}  // namespace

int main() {
    // Bytes as they are: no carriage returns added to the result lines, no end at a Ctrl+Z.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    FILE* input = stdin;
    const std::vector<std::wstring> args = wide_arguments();
    if (args.size() == 3 && args[1] == L"--script") {
        input = _wfopen(args[2].c_str(), L"rb");
        if (!input) {
            standin::emit_error("cannot read script " + standin::narrow(args[2]));
            return 2;
        }
    } else if (args.size() != 1) {
        standin::emit_error("usage: [--script FILE] (or the scenario on standard input)");
        return 2;
    }
    standin::driver_state state;
    std::string line;
    bool first_line = true;
    int c;
    while ((c = std::fgetc(input)) != EOF) {
        if (c == '\n') {
            run_line(state, first_line ? without_byte_order_mark(line) : line);
            first_line = false;
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) run_line(state, first_line ? without_byte_order_mark(line) : line);
    if (input != stdin) std::fclose(input);
    return 0;
}
