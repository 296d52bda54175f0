#include "check/progress.h"

#include <cstdio>
#include <utility>

namespace bf::check {

namespace {

// Work on a file that ends within this time shows nothing; longer work shows a line this often.
constexpr std::uint64_t quiet_ms = 1000;

}  // namespace

progress::progress(clock now, sink show) : now_(std::move(now)), show_(std::move(show)) {}

void progress::begin() {
    started_ = now_();
    last_shown_ = started_;
    shown_ = false;
}

void progress::at(const std::string& what, std::uint64_t done, std::uint64_t total) {
    what_ = what;
    const std::uint64_t now = now_();
    // The end of the work is the last line's, which end() shows.
    if (done >= total || now - started_ < quiet_ms || (shown_ && now - last_shown_ < quiet_ms)) return;
    show_(line(done, total), false);
    shown_ = true;
    last_shown_ = now;
}

void progress::end() {
    if (shown_) show_(line(1, 1), true);
    shown_ = false;
}

std::string progress::line(std::uint64_t done, std::uint64_t total) const {
    const std::uint64_t percent = total == 0 ? 100 : done * 100 / total;
    return "longreach-check: " + what_ + ": " + std::to_string(percent) + "%";
}

std::string reading_work(std::uint64_t file_size) {
    char size[32];
    if (file_size >= (std::uint64_t{1} << 30)) {
        std::snprintf(size, sizeof size, "%.1f GiB", static_cast<double>(file_size) / (std::uint64_t{1} << 30));
    } else {
        std::snprintf(size, sizeof size, "%.0f MiB", static_cast<double>(file_size) / (std::uint64_t{1} << 20));
    }
    return std::string("reading and hashing the file (") + size + ")";
}

}  // namespace bf::check
