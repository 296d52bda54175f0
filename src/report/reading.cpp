/*
 * Turns the lines of one or more logs into sessions, in two passes. The first joins bytes to
 * lines, gathers the lines of sampler periods and profile summaries into open blocks, and keeps
 * the other lines of the mod as items; a block becomes an item when it closes. The second, run by
 * finish, takes the items in the order of their first lines and gives each to a session, judged by
 * what is known of the sessions open at that line. Each file needs begin_file, add_bytes and
 * end_file in that order, and finish comes once at the end, since it moves the report out.
 */
#include "report/reading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <unordered_set>

namespace bf::report {

namespace {

constexpr std::int64_t day_seconds = 86400;
// A block's lines are written one after the other by one thread; a block still open this long
// after its first line has all it will get.
constexpr double block_seconds = 3.0;
// A report's length is printed in whole seconds (the sampler's) or half seconds (the profile's),
// and its end stamp is a whole second: its start may lie this much later than its numbers say.
constexpr double stamp_slack = 1.5;
constexpr std::size_t sampler_places_most = 20;
constexpr std::size_t profile_sites_most = 6;
// As a session's end_seq this lies above the line numbers in use, so a session without an unload
// line stays open to the end of the log.
constexpr std::size_t not_open = std::numeric_limits<std::size_t>::max();

// Lines of these kinds go to the newest session still in its start; when there is none, single
// places them like the other lines.
bool is_start_kind(message_kind kind) {
    return kind == message_kind::sampler_on || kind == message_kind::profile_on || kind == message_kind::loop_find ||
           kind == message_kind::status || kind == message_kind::feature;
}

// For these kinds single prefers a session that is already shutting down, or whose build has no
// later sampler period.
bool is_shutdown_kind(message_kind kind) {
    return kind == message_kind::still_large || kind == message_kind::cursor_back || kind == message_kind::warning ||
           kind == message_kind::unloaded;
}

// The status line that ends a start: the cursor's summary, written last.
bool ends_start(std::string_view text) {
    // A search with rfind from position 0 can match only at the start of the text, so it is a
    // plain prefix test.
    return text.rfind("longreach status: cursor limit ", 0) == 0 || text == "longreach status: off" ||
           text.rfind("longreach status: failed", 0) == 0;
}

// A period whose place lines are still coming in. sum is the number of samples its places have
// taken so far and stays at or below period.game; last_seq decides between several open periods
// that fit a line.
struct open_sampler {
    sampler_period period;
    double header_time = 0;
    std::size_t first_seq = 0;
    std::size_t last_seq = 0;
    std::uint64_t sum = 0;
};

struct open_profile {
    profile_summary summary;
    double header_time = 0;
    std::size_t first_seq = 0;
    std::size_t last_seq = 0;
    // Starts below the first index, so that operation 0 is accepted too; after that the operations
    // of a block must rise.
    int last_operation = -1;
};

// What the reader keeps of a session beside its record.
struct session_track {
    // A session is open for the lines from first_seq up to, but not including, end_seq. These
    // numbers count over all files, so they order lines where clock times are equal.
    std::size_t first_seq = 0;
    std::size_t end_seq = not_open;
    double last_active = 0;
    bool in_shutdown = false;
    bool in_face_report = false;
    // The value -1 stands for no report yet. Since the session that reported least lately is
    // preferred, one without a report goes before one whose last report ended at 0 or later.
    double last_period_end = -1;
    double last_summary_end = -1;
    // The code places of the blocks given to this session so far; a new block is compared with
    // them when several sessions fit.
    std::unordered_set<std::uint32_t> places;
};

// A line or a block of the first pass, placed by its first line.
struct log_item {
    std::size_t seq = 0;
    double time = 0;
    line_place at;
    message_kind kind = message_kind::other;
    std::string text;
    // At most one of period and summary is set. They are indexes, not pointers, because the
    // vectors they point into still grow during the first pass.
    int period = -1;   // a sampler period: its index in the periods read
    int summary = -1;  // a profile summary
};

}  // namespace

struct log_reader::state {
    log_report report;
    std::vector<session_track> tracks;
    std::vector<open_sampler> samplers;
    std::vector<open_profile> profiles;
    // The first pass's results: every line that is not part of a block, and every block.
    std::vector<log_item> items;
    std::vector<sampler_period> periods;
    std::vector<profile_summary> summaries;
    // The second pass's place.
    line_place item_at;
    // The line being placed. new_session, open_at's callers and add_mark rely on item_seq and
    // item_at, so place_items sets both before it places an item.
    std::size_t item_seq = 0;
    // Filled while blocks close in the first pass, so the second pass can look ahead and see
    // whether a build still reports after a given line.
    std::size_t last_period_seq[3] = {0, 0, 0};  // by game_build: the last sampler period's first line
    std::string pending;  // a line not yet ended by a line feed
    bool pending_cut = false;
    int file = -1;
    std::size_t line_number = 0;
    std::size_t seq = 0;  // every line read, over all files
    std::int64_t day_offset = 0;
    std::int64_t previous_clock = -1;

    line_place here() const { return {file, line_number}; }

    double time_of(std::int32_t clock) {
        // The result is in seconds since the first line read. The log's clock holds only the time
        // of day, so a fall of more than half a day counts as midnight: after 86390, a clock of 5
        // adds 86400, and with a first clock of 86390 the time is 86400 + 5 - 86390 = 15. A
        // smaller fall is kept as a step back in time.
        if (!report.any_line) {
            report.any_line = true;
            report.first_clock = clock;
        } else if (clock + day_seconds / 2 < previous_clock) {
            day_offset += day_seconds;
            ++report.notes.clock_turns;
        }
        previous_clock = clock;
        return static_cast<double>(day_offset + clock - report.first_clock);
    }

    // --- sessions

    int new_session(double time, bool start_seen) {
        session_record s;
        s.number = static_cast<int>(report.sessions.size()) + 1;
        s.start_seen = start_seen;
        // Only a session whose start was read waits for start lines; one made for lines without a
        // start counts as done at once.
        s.start_done = !start_seen;
        s.first = s.last = time;
        s.first_at = item_at;
        // sessions and tracks grow together and share their indexes. The growth can move their
        // elements, so references into either must be taken after this call, not before it.
        report.sessions.push_back(std::move(s));
        session_track t;
        t.first_seq = item_seq;
        t.last_active = time;
        tracks.push_back(std::move(t));
        return static_cast<int>(report.sessions.size()) - 1;
    }

    // The end is exclusive: single sets it one past the unload line, so that line still belongs to
    // its session and the next one does not.
    bool open_at(std::size_t i, std::size_t at) const { return tracks[i].first_seq <= at && at < tracks[i].end_seq; }

    std::vector<int> open_sessions(std::size_t at) const {
        std::vector<int> out;
        for (std::size_t i = 0; i < tracks.size(); ++i)
            if (open_at(i, at)) out.push_back(static_cast<int>(i));
        return out;
    }

    // The newest open session still in its start.
    int starting_session() const {
        // Counts down, so the first match is the session that started last. The test i-- > 0
        // compares before it lowers i, which keeps the unsigned index in range inside the loop.
        for (std::size_t i = tracks.size(); i-- > 0;)
            if (open_at(i, item_seq) && report.sessions[i].start_seen && !report.sessions[i].start_done)
                return static_cast<int>(i);
        return -1;
    }

    // Counts one line and widens the session's span, so it is called once for each line placed.
    // Minimum and maximum are needed because a clock may step back.
    void touch(int i, double time) {
        session_record& s = report.sessions[static_cast<std::size_t>(i)];
        s.first = std::min(s.first, time);
        s.last = std::max(s.last, time);
        ++s.lines;
        tracks[static_cast<std::size_t>(i)].last_active = std::max(tracks[static_cast<std::size_t>(i)].last_active, time);
    }

    void add_mark(int i, mark_kind kind, double time, std::string_view text) {
        session_record& s = report.sessions[static_cast<std::size_t>(i)];
        // A full list takes no more marks but still counts them, which bounds the size of a
        // session however long the log is.
        if (s.marks.size() >= marks_kept) {
            ++s.marks_dropped;
            return;
        }
        s.marks.push_back({time, kind, std::string(text), {}, item_at});
    }

    // The session of a line that is neither a start nor a block, among those open now: filter
    // keeps the likeliest when several are.
    template <class Prefer>
    int session_for(double time, Prefer prefer) {
        // With no session open the line opens one without a start, so it is not lost. A single
        // open session takes the line whatever prefer says.
        std::vector<int> open = open_sessions(item_seq);
        if (open.empty()) return new_session(time, false);
        if (open.size() == 1) return open[0];
        std::vector<int> liked;
        for (int i : open)
            if (prefer(static_cast<std::size_t>(i))) liked.push_back(i);
        // When prefer likes none of them, all the open sessions stay in the choice: a preference
        // narrows the choice but does not refuse a line.
        const std::vector<int>& from = liked.empty() ? open : liked;
        int best = from[0];
        for (int i : from)
            if (tracks[static_cast<std::size_t>(i)].last_active > tracks[static_cast<std::size_t>(best)].last_active) best = i;
        // Of three open sessions with one liked, the choice counts as sure; with two liked, the
        // one active last wins and its uncertain count goes up by one.
        if (from.size() > 1) ++report.sessions[static_cast<std::size_t>(best)].uncertain;
        return best;
    }

    // --- blocks

    // The session of a block of code places (a sampler period or a profile summary) that began at
    // begin and was read from first_seq on.
    int session_for_block(std::size_t first_seq, double begin, const build_evidence& places,
                          const std::vector<std::uint32_t>& rvas, bool sampler) {
        const game_build build = places.verdict();
        std::vector<int> open = open_sessions(first_seq);
        std::vector<int> fit;
        // Leaves out the sessions that contradict the block. For the time test, a session that
        // began at 100 can take a block that began at 99, as 99 + 1.5 reaches 100, but not one
        // that began at 98.
        for (int i : open) {
            const session_record& s = report.sessions[static_cast<std::size_t>(i)];
            const bool on = sampler ? s.sampler_on : s.profile_on;
            // A session without a seen start may have had its switch-on line before the log began,
            // so the missing flag does not rule it out.
            if (s.start_seen && !on) continue;
            // A report covers time after its session's start: the sampler and the profile start with it.
            if (s.start_seen && begin + stamp_slack < s.first) continue;
            // Two different known builds rule a session out; an unknown one on either side does
            // not.
            const game_build known = s.build();
            if (build != game_build::unknown && known != game_build::unknown && known != build) continue;
            fit.push_back(i);
        }
        if (fit.empty()) {
            // A process whose start is not in the files read: it gets a session of its own.
            const int made = new_session(begin, false);
            (sampler ? report.sessions[static_cast<std::size_t>(made)].sampler_on
                     : report.sessions[static_cast<std::size_t>(made)].profile_on) = true;
            return made;
        }
        // Counts how many of the block's places the session's earlier blocks had as well.
        auto overlap = [&](int i) {
            std::size_t n = 0;
            for (std::uint32_t rva : rvas) n += tracks[static_cast<std::size_t>(i)].places.count(rva);
            return n;
        };
        auto known_same = [&](int i) {
            return build != game_build::unknown && report.sessions[static_cast<std::size_t>(i)].build() == build;
        };
        auto previous = [&](int i) {
            return sampler ? tracks[static_cast<std::size_t>(i)].last_period_end
                           : tracks[static_cast<std::size_t>(i)].last_summary_end;
        };
        int best = fit[0];
        bool tie = false;
        // The tuples compare from left to right. With the same build known for both, an overlap of
        // 5 beats 3 whatever the times; at 5 each, last ends of 60 and 90 give -60 > -90, and the
        // session that reported at 60 wins. A better key clears an earlier tie, and at equal keys
        // the older session stays.
        for (std::size_t k = 1; k < fit.size(); ++k) {
            const int i = fit[k];
            // Same build known, then more of the same places, then the one that reported least lately.
            const auto key = [&](int j) { return std::make_tuple(known_same(j), overlap(j), -previous(j)); };
            if (key(i) > key(best)) {
                best = i;
                tie = false;
            } else if (key(i) == key(best)) {
                tie = true;
            }
        }
        // A choice that rests neither on a matching build nor on a shared place was made by the
        // report times alone, so it counts as uncertain even without a tie.
        if (tie || (fit.size() > 1 && !known_same(best) && overlap(best) == 0))
            ++report.sessions[static_cast<std::size_t>(best)].uncertain;
        return best;
    }

    void close_sampler(open_sampler& block) {
        log_item item;
        // The block is ordered by its header line, not by the line at which it closed, so it meets
        // the sessions that were open when it was written.
        item.seq = block.first_seq;
        item.time = block.period.end;
        item.at = block.period.at;
        item.kind = message_kind::sampler_period;
        // The index the period gets by the push_back below, so it is read before the push.
        item.period = static_cast<int>(periods.size());
        build_evidence places;
        // Must come before the period is moved away, because the verdict needs its places. A
        // period without places gives unknown and lands in that slot.
        for (const sampled_place& p : block.period.places) places.add(p.rva, p.count);
        std::size_t& last = last_period_seq[static_cast<int>(places.verdict())];
        last = std::max(last, block.first_seq);
        periods.push_back(std::move(block.period));
        items.push_back(std::move(item));
    }

    void close_profile(open_profile& block) {
        log_item item;
        item.seq = block.first_seq;
        item.time = block.summary.end;
        item.at = block.summary.at;
        item.kind = message_kind::profile_phase;
        item.summary = static_cast<int>(summaries.size());
        summaries.push_back(std::move(block.summary));
        items.push_back(std::move(item));
    }

    // The second pass: a block goes to its session.
    // A block's places (each with its count) go to the session the block belongs to, whose
    // index comes back.
    template <class Place, class Count>
    int place_block(const std::vector<Place>& block_places, Count Place::*count, double begin, bool sampler) {
        // The count is passed as a pointer to a member, so one function can weigh sampler places
        // by samples and call sites by calls.
        build_evidence places;
        std::vector<std::uint32_t> rvas;
        for (const Place& p : block_places) {
            places.add(p.rva, p.*count);
            rvas.push_back(p.rva);
        }
        const int i = session_for_block(item_seq, begin, places, rvas, sampler);
        // Added after the session is chosen, so the block does not vouch for itself; its places
        // and weights then help to place the later blocks.
        report.sessions[static_cast<std::size_t>(i)].evidence.add(places);
        tracks[static_cast<std::size_t>(i)].places.insert(rvas.begin(), rvas.end());
        return i;
    }

    void place_period(sampler_period& period) {
        // A report is stamped at its end, so its start is worked out: a period of 30 seconds
        // stamped 130 began at 100.
        const int i = place_block(period.places, &sampled_place::count, period.end - period.seconds, true);
        session_record& s = report.sessions[static_cast<std::size_t>(i)];
        session_track& t = tracks[static_cast<std::size_t>(i)];
        t.last_period_end = std::max(t.last_period_end, period.end);
        t.last_active = std::max(t.last_active, period.end);
        // One line for the header and one for each place. It is counted here because touch counts
        // a single line, and before the move below empties the period.
        s.lines += 1 + period.places.size();
        s.first = std::min(s.first, period.end - period.seconds);
        s.last = std::max(s.last, period.end);
        s.periods.push_back(std::move(period));
    }

    void place_summary(profile_summary& summary) {
        const int i = place_block(summary.sites, &call_site::calls, summary.end - summary.seconds, false);
        session_record& s = report.sessions[static_cast<std::size_t>(i)];
        session_track& t = tracks[static_cast<std::size_t>(i)];
        t.last_summary_end = std::max(t.last_summary_end, summary.end);
        t.last_active = std::max(t.last_active, summary.end);
        std::size_t operations = 0;
        // operations has a slot for each operation, seen or not; only the present ones had a line
        // in the log and may be counted as lines.
        for (const operation_timing& o : summary.operations) operations += o.present ? 1 : 0;
        s.lines += 1 + operations + summary.sites.size();
        s.last = std::max(s.last, summary.end);
        s.summaries.push_back(std::move(summary));
    }

    void close_blocks(double now, bool all) {
        // After an erase, k already points at the next block, so it moves on only when the block
        // is kept. The comparison is strict: a block with its header at 10 stays open at 13 and
        // closes at a later time. With all set, now has no effect.
        for (std::size_t k = 0; k < samplers.size();) {
            if (all || samplers[k].header_time + block_seconds < now) {
                close_sampler(samplers[k]);
                samplers.erase(samplers.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                ++k;
            }
        }
        for (std::size_t k = 0; k < profiles.size();) {
            if (all || profiles[k].header_time + block_seconds < now) {
                close_profile(profiles[k]);
                profiles.erase(profiles.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                ++k;
            }
        }
    }

    void stray() {
        // The count covers all stray lines, while the list of their positions stops at
        // places_listed.
        ++report.notes.stray_lines;
        if (report.notes.stray_at.size() < places_listed) report.notes.stray_at.push_back(here());
    }

    // A place line goes to the open period whose numbers it fits: its share is its part of the
    // period's game samples, and the places come most samples first.
    void add_place(const message& m) {
        open_sampler* into = nullptr;
        for (open_sampler& block : samplers) {
            const sampler_period& p = block.period;
            // Several periods can be open at once when processes write to the same log, so each
            // line is matched by its numbers. A place that would lift the sum above the game
            // samples belongs elsewhere.
            if (p.places.size() >= sampler_places_most || block.sum + m.count > p.game) continue;
            if (!p.places.empty() && m.count > p.places.back().count) continue;
            const double share = static_cast<double>(m.count) * 100.0 / static_cast<double>(p.game);
            // The share is printed with one decimal, so it may be off by 0.05; the tiny addition
            // absorbs floating-point error. With 200 game samples a count of 30 gives 15.0 and
            // fits a printed 15.0, while a period of 210 gives about 14.3 and does not. The
            // division holds because line opens no period with zero game samples.
            if (std::fabs(share - m.share) > 0.05 + 1e-9) continue;
            // Among the periods that fit, the one that got a line last wins, as a block's lines
            // tend to follow each other.
            if (into == nullptr || block.last_seq > into->last_seq) into = &block;
        }
        if (into == nullptr) return stray();
        into->period.places.push_back({m.rva, m.count});
        into->sum += m.count;
        into->last_seq = seq;
    }

    void add_operation(const message& m) {
        open_profile* into = nullptr;
        // Operations come before the sites and in rising order. A block that has a site, or has
        // reached this operation or a later one, is past the point where this line could belong to
        // it.
        for (open_profile& block : profiles)
            if (block.summary.sites.empty() && m.operation > block.last_operation &&
                (into == nullptr || block.last_seq > into->last_seq))
                into = &block;
        if (into == nullptr) return stray();
        operation_timing& o = into->summary.operations[m.operation];
        o.present = true;
        for (int kind = 0; kind < 2; ++kind) {
            o.calls[kind] = m.calls[kind];
            // Printed as %.1f ms and %.2f us each: half a unit of the last digit either way.
            const double error_of_ms = 50.0, error_of_each = 0.005 * static_cast<double>(m.calls[kind]);
            // Takes the printed figure with the smaller rounding error. At 200 calls the time per
            // call is off by 1 us in total against 50 us for the milliseconds, so it is multiplied
            // by the calls; from about 10000 calls on (0.005 * 10000 = 50) the milliseconds are
            // used.
            o.us[kind] = error_of_ms <= error_of_each ? m.ms[kind] * 1000.0 : m.us_each[kind] * static_cast<double>(m.calls[kind]);
        }
        into->last_operation = m.operation;
        into->last_seq = seq;
    }

    void add_site(const message& m) {
        open_profile* into = nullptr;
        for (open_profile& block : profiles) {
            const std::vector<call_site>& sites = block.summary.sites;
            // Sites come with the most calls first, so a line with more calls than the block's
            // last site cannot continue it; an equal count can.
            if (sites.size() >= profile_sites_most || (!sites.empty() && m.count > sites.back().calls)) continue;
            if (into == nullptr || block.last_seq > into->last_seq) into = &block;
        }
        if (into == nullptr) return stray();
        into->summary.sites.push_back({m.rva, m.count, m.size, m.corner_x, m.registered});
        into->last_seq = seq;
    }

    // --- lines

    void unreadable() {
        ++report.notes.unreadable_lines;
        if (report.notes.unreadable_at.size() < places_listed) report.notes.unreadable_at.push_back(here());
    }

    void line(std::string_view text, bool cut) {
        // Counted before any check, so that empty, cut and unreadable lines keep the positions
        // right. line_number restarts with each file, seq does not.
        ++line_number;
        ++report.lines;
        ++seq;
        // The text of a cut line was thrown away in bytes, so there is no clock to read, and time
        // stays where it was.
        if (cut) {
            ++report.notes.cut_lines;
            return unreadable();
        }
        // Files with Windows line ends leave a carriage return before the line feed.
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (text.empty()) return;
        log_line split;
        if (!split_log_line(text, split)) return unreadable();
        // Taken before the mod's name is checked, so that lines of other mods also carry the clock
        // past midnight.
        const double time = time_of(split.clock);
        if (split.name != mod_name) {
            ++report.notes.other_mods_lines;
            const std::string name(split.name);
            auto& names = report.notes.other_mods;
            if (names.size() < places_listed && std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
            return;
        }
        ++report.mod_lines;
        // Old blocks close before the new line is looked at, so a late place line cannot join a
        // block whose time is over.
        close_blocks(time, false);
        const message m = read_message(split.message);
        switch (m.kind) {
            case message_kind::sampler_period: {
                open_sampler block;
                block.period.end = time;
                block.period.seconds = m.seconds;
                block.period.all = m.all;
                block.period.game = m.game;
                block.period.at = here();
                block.header_time = time;
                block.first_seq = block.last_seq = seq;
                // A header without game samples would make add_place divide by zero, so it opens
                // no block and is counted as stray.
                if (m.game == 0) return stray();  // the sampler reports no period without game samples
                samplers.push_back(std::move(block));
                return;
            }
            case message_kind::sampler_place: return add_place(m);
            case message_kind::profile_phase: {
                open_profile block;
                block.summary.end = time;
                block.summary.seconds = m.seconds;
                // For this kind of message, the fields all and game carry the numbers made and
                // removed.
                block.summary.made = m.all;
                block.summary.removed = m.game;
                block.summary.at = here();
                block.header_time = time;
                block.first_seq = block.last_seq = seq;
                profiles.push_back(std::move(block));
                return;
            }
            case message_kind::profile_operation: return add_operation(m);
            case message_kind::profile_site: return add_site(m);
            case message_kind::damaged_report: return stray();
            default: {
                log_item item;
                item.seq = seq;
                item.time = time;
                item.at = here();
                item.kind = m.kind;
                // Copied, because the text is a view into the line buffer, which is cleared for
                // the next line.
                item.text = std::string(split.message);
                items.push_back(std::move(item));
                return;
            }
        }
    }

    // The second pass, in the order of the items' first lines.
    void place_items() {
        // A block enters items only when it closes, behind lines that came after its header. The
        // order must be restored first, because sessions open and end as the items are placed.
        std::stable_sort(items.begin(), items.end(), [](const log_item& a, const log_item& b) { return a.seq < b.seq; });
        for (log_item& item : items) {
            item_seq = item.seq;
            item_at = item.at;
            if (item.period >= 0) {
                place_period(periods[static_cast<std::size_t>(item.period)]);
            } else if (item.summary >= 0) {
                place_summary(summaries[static_cast<std::size_t>(item.summary)]);
            } else {
                // single reads only the kind of the message and takes the rest from the text, so
                // nothing else of it had to be kept.
                message m;
                m.kind = item.kind;
                single(m, item.text, item.time);
            }
        }
    }

    void start_line(int i, const message& m, std::string_view text, double time) {
        session_record& s = report.sessions[static_cast<std::size_t>(i)];
        s.features.emplace_back(text);
        if (m.kind == message_kind::sampler_on) s.sampler_on = true;
        if (m.kind == message_kind::profile_on) s.profile_on = true;
        // These two flags are told by the wording of the line. single uses them later to find the
        // session of a face or refusal line.
        if (text.rfind("longreach: a face of a vehicle build that finds no partner is left out", 0) == 0)
            s.face_watch_on = true;
        if (text.rfind("longreach: vehicle bodies built from now on have an octree", 0) == 0) s.octree_on = true;
        if (m.kind == message_kind::status) {
            s.statuses.emplace_back(text);
            // From here on starting_session passes over this session, and later lines of the start
            // kinds are placed as ordinary ones.
            if (ends_start(text)) s.start_done = true;
        }
        touch(i, time);
    }

    void single(const message& m, std::string_view text, double time) {
        using k = message_kind;
        if (m.kind == k::loaded || m.kind == k::loaded_any_game || m.kind == k::not_started) {
            const int i = new_session(time, true);
            session_record& s = report.sessions[static_cast<std::size_t>(i)];
            s.start_line = std::string(text);
            s.started = m.kind != k::not_started;
            // A refused start has no further start lines to wait for. The session stays open all
            // the same, so that its detail lines can find it.
            s.start_done = !s.started;
            touch(i, time);
            add_mark(i, mark_kind::start, time, text);
            return;
        }
        if (m.kind == k::not_started_detail) {
            const int i = session_for(time, [&](std::size_t j) {
                // The details of a refused start come before any status line, so a session that
                // already has one is not preferred.
                return !report.sessions[j].started && report.sessions[j].statuses.empty();
            });
            session_record& s = report.sessions[static_cast<std::size_t>(i)];
            if (!s.started) {
                s.start_line += '\n';
                s.start_line.append(text);
                if (text.rfind("  File: ", 0) == 0) {
                    // The prefix is 8 characters long, with its two leading spaces. A path that
                    // ends in Server64.exe names the server, and any other file name counts as the
                    // client.
                    s.file_line = std::string(text.substr(8));
                    const std::string name = lower_name(s.file_line);
                    s.named_build = name == "server64.exe" ? game_build::server : game_build::client;
                }
                // The first mark is the one made by the start line, so the details hang on it.
                if (!s.marks.empty()) s.marks.front().details.emplace_back(text);
            }
            touch(i, time);
            return;
        }
        if (is_start_kind(m.kind)) {
            const int i = starting_session();
            if (i >= 0) return start_line(i, m, text, time);
        }
        if (m.kind == k::face_detail) {
            // in_face_report is set by the last line about a left-out face and is not cleared
            // here, so several detail lines in a row find the same session. The limit of 64 bounds
            // one mark's details, and lines beyond it still count as lines.
            const int i = session_for(time, [&](std::size_t j) { return tracks[j].in_face_report; });
            session_record& s = report.sessions[static_cast<std::size_t>(i)];
            if (!s.marks.empty() && s.marks.back().kind == mark_kind::face_watch && s.marks.back().details.size() < 64)
                s.marks.back().details.emplace_back(text);
            touch(i, time);
            return;
        }
        const bool shutdown = is_shutdown_kind(m.kind);
        const bool face = m.kind == k::face_left_out || m.kind == k::face_total;
        const bool refusal = m.kind == k::refusal || m.kind == k::refusal_total;
        const int i = session_for(time, [&](std::size_t j) {
            const session_record& s = report.sessions[j];
            // The sampler stops first in a shutdown: a session whose build reports later is not the one.
            if (shutdown) return tracks[j].in_shutdown || (s.build() != game_build::unknown &&
                                                           last_period_seq[static_cast<int>(s.build())] < item_seq);
            if (face) return s.face_watch_on;
            if (refusal) return s.octree_on || !s.start_seen;
            return true;
        });
        session_record& s = report.sessions[static_cast<std::size_t>(i)];
        session_track& t = tracks[static_cast<std::size_t>(i)];
        // Cleared for all sessions before the switch, which may set it again for the one session
        // that this line belongs to.
        for (session_track& other : tracks) other.in_face_report = false;
        touch(i, time);
        switch (m.kind) {
            case k::refusal:
                // Counted apart from the marks, so the number stays right when the list of marks
                // is full.
                ++s.refusals;
                add_mark(i, mark_kind::refusal, time, text);
                break;
            case k::refusal_total: add_mark(i, mark_kind::refusal, time, text); break;
            case k::face_left_out:
                ++s.faces_left_out;
                t.in_face_report = true;
                add_mark(i, mark_kind::face_watch, time, text);
                break;
            case k::face_total: add_mark(i, mark_kind::face_watch, time, text); break;
            case k::loop_find: add_mark(i, mark_kind::loop_find, time, text); break;
            case k::warning: add_mark(i, mark_kind::warning, time, text); break;
            case k::error: add_mark(i, mark_kind::error, time, text); break;
            case k::status: s.statuses.emplace_back(text); break;
            case k::sampler_on:
                s.sampler_on = true;
                s.features.emplace_back(text);
                break;
            case k::profile_on:
                s.profile_on = true;
                s.features.emplace_back(text);
                break;
            case k::still_large:
            case k::cursor_back: add_mark(i, mark_kind::shutdown, time, text); break;
            case k::unloaded:
                add_mark(i, mark_kind::shutdown, time, text);
                s.ended = true;
                s.end_line = std::string(text);
                s.end_at = item_at;
                t.end_seq = item_seq + 1;
                break;
            default: add_mark(i, mark_kind::feature, time, text); break;
        }
        if (shutdown) t.in_shutdown = true;
    }

    static std::string lower_name(const std::string& path) {
        const std::size_t slash = path.find_last_of("\\/");
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // Lowers ASCII letters only, which is enough for the comparison with a fixed ASCII file
        // name and does not depend on the locale.
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return name;
    }

    void bytes(std::string_view data) {
        // A chunk may end in the middle of a line; pending carries the start over. "ab" followed
        // by "c\nd" gives the line "abc" and leaves "d" waiting.
        while (!data.empty()) {
            const std::size_t feed = data.find('\n');
            const std::string_view piece = data.substr(0, feed);
            if (!pending_cut) {
                // An overlong line is dropped and the rest of it skipped up to its line feed, so
                // the buffer stays within longest_line even for data without line feeds. The line
                // is still reported once, as cut.
                if (pending.size() + piece.size() > longest_line) {
                    pending_cut = true;
                    pending.clear();
                } else {
                    pending.append(piece);
                }
            }
            if (feed == std::string_view::npos) return;
            line(pending, pending_cut);
            pending.clear();
            pending_cut = false;
            data.remove_prefix(feed + 1);
        }
    }
};

bool log_report::has_sampler() const {
    for (const session_record& s : sessions)
        if (!s.periods.empty()) return true;
    return false;
}

bool log_report::has_profile() const {
    for (const session_record& s : sessions)
        if (!s.summaries.empty()) return true;
    return false;
}

log_reader::log_reader() : s_(std::make_unique<state>()) {}
log_reader::~log_reader() = default;

void log_reader::begin_file(const std::wstring& path) {
    // The index of the record pushed below; failed files take a place in the same list, so it
    // cannot be a count of files read.
    s_->file = static_cast<int>(s_->report.files.size());
    // Only the line state starts anew. The clock, seq and the open blocks carry on from the
    // previous file, so the order in which files are given matters.
    s_->line_number = 0;
    s_->pending.clear();
    s_->pending_cut = false;
    log_file_read f;
    f.path = path;
    f.read = true;
    s_->report.files.push_back(std::move(f));
}

void log_reader::add_bytes(std::string_view bytes) { s_->bytes(bytes); }

void log_reader::end_file(std::uint64_t bytes_read) {
    state& s = *s_;
    // A last line without its line feed: the file was cut, or read while a line was written.
    const bool last_file_open = !s.pending.empty() || s.pending_cut;
    // The rest is read as a line of its own here, since begin_file clears the buffer and would
    // lose it.
    if (last_file_open) {
        s.report.notes.ends_in_a_line = true;
        s.line(s.pending, s.pending_cut);
        s.pending.clear();
        s.pending_cut = false;
    }
    // The last record must be the one begin_file made, so file_failed may not come between the two
    // calls.
    log_file_read& f = s.report.files.back();
    f.bytes = bytes_read;
    f.lines = s.line_number;
}

void log_reader::file_failed(const std::wstring& path, const std::string& error) {
    log_file_read f;
    f.path = path;
    f.error = error;
    s_->report.files.push_back(std::move(f));
}

log_report log_reader::finish() {
    state& s = *s_;
    // With all set, the blocks still open become items whatever their age; this must come before
    // place_items, or they would be missing from the sessions.
    s.close_blocks(0, true);
    s.place_items();
    for (session_record& session : s.report.sessions) {
        // Blocks were placed by their header lines. Sorting by end puts them in order of time
        // where a clock stepped back, and equal ends keep the order of the log.
        std::stable_sort(session.periods.begin(), session.periods.end(),
                         [](const sampler_period& a, const sampler_period& b) { return a.end < b.end; });
        std::stable_sort(session.summaries.begin(), session.summaries.end(),
                         [](const profile_summary& a, const profile_summary& b) { return a.end < b.end; });
    }
    // Sessions by their first line.
    return std::move(s.report);
}

// The texts run through one reader as if they were files in a row, named "log 1", "log 2" and so
// on, so a session can go on from one text to the next.
log_report read_log_texts(const std::vector<std::string>& texts) {
    log_reader reader;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        reader.begin_file(L"log " + std::to_wstring(i + 1));
        reader.add_bytes(texts[i]);
        reader.end_file(texts[i].size());
    }
    return reader.finish();
}

}  // namespace bf::report
