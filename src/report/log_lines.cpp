/*
 * Turns one raw log line into its clock, name and message, and one message into a kind with the
 * numbers it carries. These are two calls: split_log_line checks the stamp and the bytes and cuts
 * the line, then read_message takes the message part alone. read_message tries exact and numbered
 * forms first, through read_sampler and read_profile, and then two tables of fixed texts, so the
 * order of its tests decides which kind a line gets. No state is kept between calls.
 */
#include "report/log_lines.h"

#include <cstdio>
#include <cstring>

#include "game/verify.h"

namespace bf::report {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Has no range check: at + 1 must lie inside text and both characters must be digits, which
// split_log_line makes sure of before it calls.
int two_digits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

// Text as the log writer makes it: UTF-8 without control characters other than the tab. A log
// damaged by binary junk fails here.
bool is_text(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
            ++i;
            continue;
        }
        std::size_t follow = 0;
        std::uint32_t least = 0;
        // The lead byte tells how many bytes follow and the least code point that needs that
        // length. least refuses overlong forms: C0 80 has one following byte and decodes to 0,
        // which is below 0x80, so the text fails.
        if ((c & 0xe0) == 0xc0) {
            follow = 1;
            least = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            follow = 2;
            least = 0x800;
        } else if ((c & 0xf8) == 0xf0 && c <= 0xf4) {
            follow = 3;
            least = 0x10000;
        } else {
            return false;
        }
        if (i + follow >= text.size()) return false;
        // The mask keeps the payload bits of the lead byte: 0x1f, 0x0f or 0x07 for one, two or
        // three following bytes. C3 A9 gives 3 from the lead, then 3 * 64 + 0x29 = 0xe9.
        std::uint32_t code = c & (0x3f >> follow);
        for (std::size_t k = 1; k <= follow; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            code = (code << 6) | (next & 0x3f);
        }
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        i += follow + 1;
    }
    return true;
}

bool starts(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }
bool holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A piece of a message's text and the kind it tells.
struct text_kind {
    std::string_view text;
    message_kind kind;
};

// The message's kinds that a fixed beginning tells, in the order they are tried.
constexpr text_kind prefix_kinds[] = {
    {"loaded (game at 0x", message_kind::loaded},
    {"loaded WITHOUT the mapping", message_kind::loaded_any_game},
    {"  File: ", message_kind::not_started_detail},
    {"  SHA-256: ", message_kind::not_started_detail},
    {"  Reason: ", message_kind::not_started_detail},
    {"sampler: on (", message_kind::sampler_on},
    {"longreach: timing on (", message_kind::profile_on},
    {"longreach: the octree find runs as a loop", message_kind::loop_find},
    {"longreach: the octree find as a loop differed", message_kind::loop_find},
    {"longreach status: ", message_kind::status},
    {"longreach: a part at cell ", message_kind::refusal},
    {"longreach:   ", message_kind::face_detail},
    {"longreach: the cursor limit is back to ", message_kind::cursor_back},
    {"WARNING: ", message_kind::warning},
    {"ERROR in ", message_kind::error},
};

// The kinds that a part of the text tells, for messages that begin with a number or a name.
constexpr text_kind part_kinds[] = {
    {" part(s) of a vehicle were NOT placed", message_kind::refusal_total},
    {" faces without a partner left out so far", message_kind::face_total},
    {" octree finds as a loop equal the game's", message_kind::loop_find},
    {" vehicle bodies still have the large octree", message_kind::still_large},
};

// sscanf on a copy that ends in NUL; true when the format took the whole text.
template <class... Fields>
bool scan_whole(std::string_view text, const char* format, Fields*... fields) {
    char copy[512];
    if (text.size() >= sizeof copy) return false;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    // %n stores how far the scan came and does not count as a field. used stays -1 when the scan
    // stops before it, so a wrong ending fails, and so does text left over behind the format. Each
    // format must therefore end in %n, and the fields must match its conversions in number and
    // type.
    int used = -1;
    const int fields_read = std::sscanf(copy, format, fields..., &used);
    return fields_read == static_cast<int>(sizeof...(Fields)) && used == static_cast<int>(text.size());
}

bool read_sampler(std::string_view text, message& m) {
    unsigned long long all = 0, game = 0;
    if (scan_whole(text, "sampler: %lf s, %llu samples, %llu in the game's code%n", &m.seconds, &all, &game)) {
        m.kind = message_kind::sampler_period;
        m.all = all;
        m.game = game;
        return true;
    }
    unsigned rva = 0, count = 0;
    // A space in a scanf format matches a run of white space of whatever length, even none, so the
    // exact indent is tested by starts.
    if (starts(text, "sampler:   ") && scan_whole(text, "sampler:   %x  %u  (%lf %%)%n", &rva, &count, &m.share)) {
        m.kind = message_kind::sampler_place;
        m.rva = rva;
        m.count = count;
        return true;
    }
    return false;
}

bool read_profile(std::string_view text, message& m) {
    unsigned long long made = 0, removed = 0;
    if (scan_whole(text, "longreach profile: busy phase of about %lf s; vehicle bodies made %llu, removed %llu%n",
                   &m.seconds, &made, &removed)) {
        m.kind = message_kind::profile_phase;
        m.all = made;
        m.game = removed;
        return true;
    }
    unsigned rva = 0;
    unsigned long long calls = 0;
    char tree[32] = {};
    if (starts(text, "longreach profile:     find from ") &&
        scan_whole(text, "longreach profile:     find from %x  ~%llu calls  size %d  corner.x %d  %31[^\n]%n", &rva,
                   &calls, &m.size, &m.corner_x, tree)) {
        // The format takes whatever ends the line as the tree's name, up to 31 characters, so only
        // the two known names are let through; another one makes read_message report the line as
        // damaged.
        const std::string_view which = tree;
        if (which != "REGISTERED large tree" && which != "other tree") return false;
        m.kind = message_kind::profile_site;
        m.rva = rva;
        m.count = calls;
        m.registered = which == "REGISTERED large tree";
        return true;
    }
    char name[16] = {};
    unsigned long long large = 0, game = 0;
    if (scan_whole(text,
                   "longreach profile:   %15s large trees %llu calls %lf ms (%lf us each) | game trees %llu calls %lf ms "
                   "(%lf us each)%n",
                   name, &large, &m.ms[large_trees], &m.us_each[large_trees], &game, &m.ms[game_trees],
                   &m.us_each[game_trees])) {
        for (int i = 0; i < operation_count; ++i)
            if (std::strcmp(name, operation_names[i]) == 0) {
                m.kind = message_kind::profile_operation;
                m.operation = i;
                m.calls[large_trees] = large;
                m.calls[game_trees] = game;
                return true;
            }
    }
    return false;
}

}  // namespace

// name and message are views into text, so the caller's buffer must outlive them. line is filled
// step by step: when the closing bracket is missing, clock is already written, so line counts only
// after true. A line without a bracket is accepted and leaves name empty.
bool split_log_line(std::string_view text, log_line& line) {
    // "hh:mm:ss " and "[name] ".
    if (text.size() < 9 || text[2] != ':' || text[5] != ':' || text[8] != ' ') return false;
    for (std::size_t at : {0, 1, 3, 4, 6, 7})
        if (!digit(text[at])) return false;
    const int hours = two_digits(text, 0), minutes = two_digits(text, 3), seconds = two_digits(text, 6);
    if (hours > 23 || minutes > 59 || seconds > 59) return false;
    if (!is_text(text)) return false;
    line.clock = hours * 3600 + minutes * 60 + seconds;
    std::string_view rest = text.substr(9);
    line.name = {};
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find("] ");
        if (close == std::string_view::npos) return false;
        line.name = rest.substr(1, close - 1);
        rest.remove_prefix(close + 2);
    }
    line.message = rest;
    return true;
}

message read_message(std::string_view text) {
    message m;
    if (text == game::not_started_line) {
        m.kind = message_kind::not_started;
        return m;
    }
    // The sampler's start line begins like its reports but is no report, so it is left to
    // prefix_kinds. Everything else under this head must be a period or a place, otherwise it is
    // damaged.
    if (starts(text, "sampler: ") && !starts(text, "sampler: on (")) {
        if (!read_sampler(text, m)) m.kind = message_kind::damaged_report;
        return m;
    }
    if (starts(text, "longreach profile: ")) {
        if (!read_profile(text, m)) m.kind = message_kind::damaged_report;
        return m;
    }
    unsigned long long hooks = 0;
    if (starts(text, "unloaded (") && scan_whole(text, "unloaded (%llu hooks removed)%n", &hooks)) {
        m.kind = message_kind::unloaded;
        m.hooks = hooks;
        return m;
    }
    // Runs before the searches inside the text: a warning that quotes one of the part_kinds texts
    // stays a warning.
    for (const text_kind& p : prefix_kinds)
        if (starts(text, p.text)) {
            m.kind = p.kind;
            return m;
        }
    if (holds(text, ": a face (") && holds(text, " found no partner in ")) {
        m.kind = message_kind::face_left_out;
        return m;
    }
    for (const text_kind& p : part_kinds)
        if (holds(text, p.text)) {
            m.kind = p.kind;
            return m;
        }
    m.kind = starts(text, "longreach: ") ? message_kind::feature : message_kind::other;
    return m;
}

std::string clock_text(std::int64_t seconds) {
    const std::int64_t day = 86400;
    // % keeps the sign of the dividend, so the day is added before the second %: -1 becomes 86399
    // and prints as 23:59:59, and 90061 becomes 3661 and prints as 01:01:01.
    const std::int64_t s = ((seconds % day) + day) % day;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                  static_cast<int>(s % 60));
    return text;
}

}  // namespace bf::report
