// What the check shows while it works on a large file (reading and hashing it, scanning its code):
// a line on standard error about once a second, from the first second on, so that a player sees
// that it is working; nothing at all for a file that takes less than a second.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace bf::check {

class progress {
public:
    // now: milliseconds on a steady clock; show: one line, and whether it is the last one.
    using clock = std::function<std::uint64_t()>;
    using sink = std::function<void(const std::string& line, bool last)>;

    progress(clock now, sink show);

    // The work on a file starts: the second of quiet counts from here.
    void begin();
    // How far one piece of the work is: done of total, what names it ("reading the file").
    void at(const std::string& what, std::uint64_t done, std::uint64_t total);
    // The last line (the last piece at 100 %), when any was shown.
    void end();

private:
    std::string line(std::uint64_t done, std::uint64_t total) const;

    clock now_;
    sink show_;
    std::uint64_t started_ = 0;
    std::uint64_t last_shown_ = 0;
    bool shown_ = false;
    std::string what_;
};

// "reading and hashing the file (5.0 GiB)": the name of that work, the same for both halves.
std::string reading_work(std::uint64_t file_size);

}  // namespace bf::check
