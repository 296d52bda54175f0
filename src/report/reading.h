// Reading the log into sessions. A client and a local dedicated server write one log file, each
// line with its time stamp and mod name only, so a line does not say which process wrote it. The
// reader tells them apart by what the lines hold:
// - a session begins with its start line ("loaded ...", "NOT STARTED ...") and ends with
//   "unloaded ..."; the lines of its start follow its first line;
// - the sampler's and the profile's reports are blocks of lines whose numbers fit together (the
//   shares of a period's places are their part of its samples; the operations come in their
//   order), so the lines of two blocks written at once are sorted back into their blocks;
// - a block goes to the open session whose sampler or profile is on and whose build holds its code
//   places (places.h), and among those to the one that has reported the same places before;
// - any other line goes to the one session open, or, when several are, to the likeliest (the one
//   inside its own face report or shutdown, else the last one active), and counts as uncertain.
// Lines that come before any start line belong to a session whose start is not in the files read.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/model.h"

namespace bf::report {

// The longest line a log holds; anything longer is junk and is read as one unreadable line.
inline constexpr std::size_t longest_line = 64 * 1024;
// Unreadable and stray lines whose places the page lists.
inline constexpr std::size_t places_listed = 10;

class log_reader {
public:
    log_reader();
    ~log_reader();
    log_reader(const log_reader&) = delete;
    log_reader& operator=(const log_reader&) = delete;

    // The bytes of one file, in pieces of any size; the previous log's first.
    void begin_file(const std::wstring& path);
    void add_bytes(std::string_view bytes);
    void end_file(std::uint64_t bytes_read);
    // A file that could not be read: it is listed with the error, and nothing is read from it.
    void file_failed(const std::wstring& path, const std::string& error);

    [[nodiscard]] log_report finish();

private:
    struct state;
    std::unique_ptr<state> s_;
};

// The given texts as files named by their index; for a log already in memory.
[[nodiscard]] log_report read_log_texts(const std::vector<std::string>& texts);

}  // namespace bf::report
