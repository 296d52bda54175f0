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

std::string trim(const std::string& text) {
    std::size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    std::size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

void run_line(standin::driver_state& state, const std::string& raw) {
    std::string line = trim(strip_comment(raw));
    if (line.empty()) return;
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

int main(int argc, char** argv) {
    // Bytes as they are: no carriage returns added to the result lines, no end at a Ctrl+Z.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    FILE* input = stdin;
    if (argc == 3 && std::strcmp(argv[1], "--script") == 0) {
        input = _wfopen(standin::widen(argv[2]).c_str(), L"rb");
        if (!input) {
            standin::emit_error(std::string("cannot read script ") + argv[2]);
            return 2;
        }
    } else if (argc != 1) {
        standin::emit_error("usage: [--script FILE] (or the scenario on standard input)");
        return 2;
    }
    standin::driver_state state;
    std::string line;
    int c;
    while ((c = std::fgetc(input)) != EOF) {
        if (c == '\n') {
            run_line(state, line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) run_line(state, line);
    if (input != stdin) std::fclose(input);
    return 0;
}
