// What a report knows of a log: its sessions (one load of the mod in one game process each), with
// their sampler periods, profile summaries and marks, and what could not be read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/log_lines.h"
#include "report/places.h"

namespace bf::report {

// Where a line stands: the file (0: the first given) and its line number (from 1).
struct line_place {
    int file = 0;
    std::size_t line = 0;
};

struct sampled_place {
    std::uint32_t rva = 0;
    std::uint64_t count = 0;
};

// One report of the sampler: its end (seconds on the log's time line), its length, its totals and
// its hottest places, most samples first.
struct sampler_period {
    double end = 0;
    double seconds = 0;
    std::uint64_t all = 0;
    std::uint64_t game = 0;
    std::vector<sampled_place> places;
    line_place at;
};

struct operation_timing {
    bool present = false;
    std::uint64_t calls[2] = {0, 0};  // by tree_kind
    // The time of the calls in microseconds, from the line's milliseconds or its time per call,
    // whichever its rounding leaves more exact (a few calls take less than the 0.1 ms it shows).
    double us[2] = {0, 0};
};

struct call_site {
    std::uint32_t rva = 0;
    std::uint64_t calls = 0;
    std::int32_t size = 0;
    std::int32_t corner_x = 0;
    bool registered = false;
};

// One summary of the profile: a busy phase that ended at end and lasted about seconds.
struct profile_summary {
    double end = 0;
    double seconds = 0;
    std::uint64_t made = 0;
    std::uint64_t removed = 0;
    operation_timing operations[operation_count];
    std::vector<call_site> sites;
    line_place at;
};

enum class mark_kind : std::uint8_t { start, status, feature, refusal, face_watch, loop_find, warning, error, shutdown };

// A line of the session worth a place on its time line.
struct session_mark {
    double time = 0;
    mark_kind kind = mark_kind::feature;
    std::string text;
    std::vector<std::string> details;  // indented lines that belong to it
    line_place at;
};

struct session_record {
    int number = 0;           // from 1, in the order of their first line
    bool start_seen = false;  // false: its start lies before the lines read
    bool start_done = false;  // its start's last status line was read
    bool ended = false;       // "unloaded" was read
    bool started = true;      // false: NOT STARTED
    double first = 0;         // the time of its first and last line
    double last = 0;
    std::string start_line;   // "loaded (...)" or the NOT STARTED lines
    std::string file_line;    // NOT STARTED: the game's file
    std::string end_line;     // "unloaded (...)"
    bool sampler_on = false;
    bool profile_on = false;
    bool face_watch_on = false;
    bool octree_on = false;
    build_evidence evidence;
    game_build named_build = game_build::unknown;  // from the NOT STARTED lines' file name
    std::vector<std::string> features;  // the start's lines, in order
    std::vector<std::string> statuses;  // its "longreach status: " lines
    std::vector<sampler_period> periods;
    std::vector<profile_summary> summaries;
    std::vector<session_mark> marks;    // at most marks_kept; marks_dropped counts the rest
    std::size_t marks_dropped = 0;
    std::size_t refusals = 0;           // lines of parts not placed
    std::size_t faces_left_out = 0;
    std::size_t uncertain = 0;          // lines that another session open at the time could have written
    std::size_t lines = 0;              // lines of the log that are this session's
    line_place first_at;
    line_place end_at;                  // the "unloaded" line

    [[nodiscard]] game_build build() const {
        return named_build != game_build::unknown ? named_build : evidence.verdict();
    }
};

inline constexpr std::size_t marks_kept = 2000;

// What went wrong while reading, for the page's notes.
struct reading_notes {
    std::size_t unreadable_lines = 0;       // not a log line (no stamp, junk, not text)
    std::vector<line_place> unreadable_at;  // the first few of them
    std::size_t cut_lines = 0;              // longer than a line can be, read in part
    bool ends_in_a_line = false;            // the last file ends without a line feed
    std::size_t stray_lines = 0;            // a sampler or profile line that belongs to no block read
    std::vector<line_place> stray_at;
    std::size_t other_mods_lines = 0;       // lines of other mods of the family
    std::vector<std::string> other_mods;    // their names (the first few)
    std::size_t clock_turns = 0;            // midnights passed
    [[nodiscard]] bool damaged() const { return unreadable_lines != 0 || cut_lines != 0 || ends_in_a_line || stray_lines != 0; }
};

struct log_file_read {
    std::wstring path;
    bool read = false;            // false: the file could not be opened or read
    std::string error;            // why
    std::uint64_t bytes = 0;
    std::size_t lines = 0;
};

struct log_report {
    std::vector<log_file_read> files;  // in the order read: the previous log first
    std::vector<session_record> sessions;
    reading_notes notes;
    std::size_t lines = 0;             // every line read
    std::size_t mod_lines = 0;         // longreach's
    std::int64_t first_clock = 0;      // the stamp of the first line: time 0 of the time line
    bool any_line = false;
    [[nodiscard]] bool has_sampler() const;
    [[nodiscard]] bool has_profile() const;
};

}  // namespace bf::report
