/*
 * Writes each result or error line to standard output and flushes it at once.
 */
#include <cstdio>

#include "driver.h"

namespace standin {

void emit(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void emit_error(const std::string& what) { emit("error: " + what); }

}  // namespace standin
