// The status record that the loader reads through bfmod_status.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "runtime/loader_interface.h"
#include "runtime/runtime.h"

namespace bf::runtime {

namespace {

// Keeps one status record behind a lock: writers change it in place, while readers take a whole
// copy, so level, text and counter in a copy belong to the same update.
std::mutex status_lock;

// At namespace scope, not a function-local static (see base/compat.h).
status_record record{sizeof(status_record), 1, -1, {}, 0, {}, 0};

status_record& status() { return record; }

}  // namespace

void set_status(std::int32_t level, const char* format, ...) {
    std::lock_guard<std::mutex> hold(status_lock);
    status_record& r = status();
    r.level = level;
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(r.text, sizeof r.text, format, args);
        va_end(args);
    } else {
        r.text[0] = '\0';
    }
    // Goes up even when level and text stay the same.
    ++r.change_counter;
}

status_record get_status() {
    std::lock_guard<std::mutex> hold(status_lock);
    return status();
}

std::int32_t copy_status(void* buffer, std::uint32_t size) {
    if (!buffer || size < status_header_size) return 0;
    // get_status has released the lock by the time it returns, so the trimming below and the write
    // to the caller's buffer touch only this copy.
    status_record copy = get_status();
    const std::uint32_t n = size < sizeof(status_record) ? size : static_cast<std::uint32_t>(sizeof(status_record));
    copy.size = n;
    // Counts whole entries only: 400 bytes give (400 - 144) / 180 = 1, and the full 3032 give 16,
    // the counter's 8 bytes falling to the rounding.
    const std::uint32_t fit = n <= status_header_size ? 0 : (n - status_header_size) / sizeof(status_entry);
    if (copy.entry_count > fit) copy.entry_count = fit;
    std::memcpy(buffer, &copy, n);
    return 1;
}

}  // namespace bf::runtime
