/*
 * Turns a finished log_report into one self-contained HTML string, with its style, script and SVG
 * drawings inline, and into a few plain lines for the console. report_page writes the head, the
 * notes on what could not be read and then a section per session. The helpers append to one shared
 * output string, so the order of the calls is the order on the page. Within a session the
 * sampler's totals are summed once and handed to the time line, the legend and the table, which is
 * what gives a place the same colour in all three. The report itself is only read.
 */
#include "report/page.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>

#include "base/text.h"

namespace bf::report {

namespace {

// Indexed by a place's rank among the session's hottest. If coloured_places grows, a colour has to
// be added for each new rank: the entries without one would be null pointers, and colour_of and
// legend hand them on as strings.
constexpr const char* place_colours[coloured_places] = {"#3867d6", "#e17b1b", "#2f9e6e", "#c23b5a",
                                                        "#8a5cc7", "#1c9fb5", "#b59a16", "#7a5a3a"};
constexpr const char* other_place_colour = "#aab1bd";
constexpr const char* unlisted_colour = "#e8ebf0";
constexpr const char* tree_colours[2] = {"#3867d6", "#e17b1b"};  // large trees, game trees
// Both tables are indexed by tree_kind, so their order must stay that of large_trees and
// game_trees.
constexpr const char* tree_words[2] = {"large trees", "game trees"};

struct mark_style {
    const char* colour;
    const char* word;
};
// One entry for each mark_kind, in the order of the enum. style_of uses the kind as the index
// without a range check, so a new kind needs its entry here at the same position.
constexpr mark_style mark_styles[] = {
    {"#2f9e6e", "start"},    {"#2f9e6e", "status"},  {"#7d8796", "note"},    {"#d98a00", "refusal"},
    {"#c23b5a", "face watch"}, {"#8a5cc7", "loop find"}, {"#c62828", "warning"}, {"#c62828", "error"},
    {"#3867d6", "shutdown"},
};

const mark_style& style_of(mark_kind kind) { return mark_styles[static_cast<int>(kind)]; }

// Makes one CSS class of a mark's word: "face watch" becomes "face-watch". With the space left in,
// the browser would read two classes.
std::string class_word(const char* word) {
    std::string out = word;
    std::replace(out.begin(), out.end(), ' ', '-');
    return out;
}

// printf into a buffer of 512 bytes: a longer result is cut at 511 characters without a sign of
// it. Texts of open length, such as log lines, names and paths, are therefore joined with + and
// not passed through here. The pattern must be a literal of this code, as a % in it would be read
// as a conversion.
std::string format(const char* pattern, ...) {
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// For text that goes between tags or into an attribute. Each character is looked at once, so the &
// of a replacement is not replaced again; a text must pass through here once and not twice. The
// single quote stays as it is, which is why the attributes on this page stand in double quotes.
std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string hex(std::uint32_t rva) { return format("%x", rva); }

// Puts a comma wherever a multiple of three digits is still to come, but not before the first
// digit: 1234567 gets one with 6 digits left and one with 3 left, giving 1,234,567.
std::string count_text(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
    return count_text(n) + " " + (n == 1 ? one : many);
}

std::string coord(double v) { return format("%.1f", v); }

// A time of the log's time line as its clock, with the days passed since the first line's day.
std::string moment(std::int64_t clock0, double t) {
    // clock0 counts from the midnight before the log's first line, so whole days in the sum are
    // midnights passed. With clock0 = 86000 and t = 1000 the sum is 87000: one day and 600 s,
    // shown as 00:10:00 (day 2).
    const std::int64_t at = clock0 + static_cast<std::int64_t>(std::llround(t));
    const std::int64_t days = at / 86400;
    return clock_text(at) + (days > 0 ? format(" (day %lld)", static_cast<long long>(days + 1)) : std::string());
}

const char* build_words(game_build build) {
    switch (build) {
        case game_build::client: return "the client (brinefold64.exe)";
        case game_build::server: return "the dedicated server (server64.exe)";
        case game_build::unknown: break;
    }
    return "a game process";
}

// Gives HTML for a place: the function's name and the offset into it when the address lies inside,
// the nearest entry below it in dimmed words when it does not, or a note that there is none. The
// name is escaped here, so the result must not be escaped again. An offset of 0 inside a function
// is left out.
std::string place_words(const place_name& name) {
    if (!name.found) return "<span class=\"dim\">no named entry below it</span>";
    if (name.inside)
        return "<b>" + escape(name.name) + "</b>" + (name.distance ? " + 0x" + hex(name.distance) : std::string());
    return "<span class=\"dim\">nearest below:</span> " + escape(name.name) + " + 0x" + hex(name.distance);
}

// The same three cases as place_words but without tags or escaping, for attributes and the legend;
// the caller has to escape the result.
std::string place_plain(const place_name& name) {
    if (!name.found) return "no named entry below it";
    if (name.inside) return name.name + (name.distance ? " + 0x" + hex(name.distance) : std::string());
    return "nearest below: " + name.name + " + 0x" + hex(name.distance);
}

// The part behind the last separator of either kind, or the whole path when it has none. The
// result is UTF-8 and not yet escaped.
std::string file_name(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return base::to_utf8(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

// --- the time line

struct time_axis {
    double from = 0, to = 1;
    double left = 96, width = 880;
    std::int64_t clock0 = 0;
    // Maps a time to a horizontal position in the drawing, which is 1000 units wide: from lands at
    // 96 and to at 976. With from = 100 and to = 200, t = 150 gives 96 + 0.5 * 880 = 536. to must
    // be greater than from, or this divides by zero; session_section keeps them at least a second
    // apart.
    double x(double t) const { return left + (t - from) / (to - from) * width; }
};

// Picks the smallest listed step that cuts the span into at most 8 parts. An hour gives 600 s,
// since 300 s would make 12 parts and 600 s makes 6. Spans over 8 days take whole days: 20 days /
// 8 = 2.5, rounded up to a step of 3 days.
double tick_step(double span) {
    constexpr double steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 14400, 21600, 43200, 86400};
    for (double s : steps)
        if (span / s <= 8) return s;
    return std::ceil(span / 8 / 86400) * 86400;
}

void axis_ticks(std::string& out, const time_axis& axis, double y, double height) {
    const double step = tick_step(axis.to - axis.from);
    const double absolute_from = static_cast<double>(axis.clock0) + axis.from;
    // Ticks stand at round times of the clock, not at round distances from the session's start, so
    // the rounding is done on seconds since midnight and then taken back. With clock0 = 36010
    // (10:00:10), from = 0 and a step of 60, the first tick is 36060 - 36010 = 50, labelled
    // 10:01:00.
    double first = std::ceil(absolute_from / step) * step - static_cast<double>(axis.clock0);
    // The small allowance keeps a tick that falls exactly on the right edge when the sum of steps
    // ends a hair above it.
    for (double t = first; t <= axis.to + 1e-9; t += step) {
        const double x = axis.x(t);
        out += format("<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#d5d9e0\"/>", coord(x).c_str(),
                      coord(y - height).c_str(), coord(x).c_str(), coord(y + 4).c_str());
        // A time line of days tells the day of each tick.
        const std::string label = axis.to - axis.from > 86400 ? moment(axis.clock0, t)
                                                               : clock_text(axis.clock0 + static_cast<std::int64_t>(std::llround(t)));
        out += "<text x=\"" + coord(x) + "\" y=\"" + coord(y + 16) + "\" text-anchor=\"middle\">" + label + "</text>";
    }
}

// One place added up over a session. periods counts the sampler reports that listed it; a period
// where it was not listed adds nothing to samples either.
struct place_total {
    std::uint32_t rva = 0;
    std::uint64_t samples = 0;
    std::size_t periods = 0;
};

// game and all are sums of the periods' own totals, not of the listed places, so a share worked
// out against game also allows for samples whose place was not listed. colour holds the index into
// place_colours and has no entry for the places beyond the coloured ones.
struct sampler_totals {
    std::vector<place_total> places;  // most samples first
    std::uint64_t game = 0;
    std::uint64_t all = 0;
    std::map<std::uint32_t, int> colour;  // the coloured places
};

// Adds the places up by address in a map, then orders them by samples. The order matters to the
// callers: the rank in places decides the colour, the legend's entry and which rows the table
// still shows.
sampler_totals sum_sampler(const session_record& s) {
    sampler_totals t;
    std::map<std::uint32_t, place_total> by_rva;
    for (const sampler_period& p : s.periods) {
        t.game += p.game;
        t.all += p.all;
        for (const sampled_place& place : p.places) {
            place_total& row = by_rva[place.rva];
            row.rva = place.rva;
            row.samples += place.count;
            ++row.periods;
        }
    }
    for (const auto& [rva, row] : by_rva) t.places.push_back(row);
    // The map hands the places over by rising address and the stable sort keeps that order among
    // equal counts, so the same log gives the same colours and rows each time.
    std::stable_sort(t.places.begin(), t.places.end(),
                     [](const place_total& a, const place_total& b) { return a.samples > b.samples; });
    // The colour's index equals the place's position in places. legend counts on this when it
    // pairs places[i] with place_colours[i].
    for (std::size_t i = 0; i < t.places.size() && i < coloured_places; ++i) t.colour[t.places[i].rva] = static_cast<int>(i);
    return t;
}

// Places beyond the coloured ones share one grey, so several rectangles of a bar can have the same
// colour; their data-rva and the bar's title still tell them apart.
const char* colour_of(const sampler_totals& t, std::uint32_t rva) {
    auto found = t.colour.find(rva);
    return found == t.colour.end() ? other_place_colour : place_colours[found->second];
}

// Neighbouring periods added up into one bar, so that a long run keeps its page small.
std::vector<sampler_period> timeline_bars(const std::vector<sampler_period>& periods) {
    if (periods.size() <= timeline_bars_most) return periods;
    // Rounds up, so that the number of bars stays within timeline_bars_most. With a limit of 100,
    // say, 250 periods give (250 + 99) / 100 = 3 per bar and 84 bars, the last of which holds a
    // single period.
    const std::size_t per_bar = (periods.size() + timeline_bars_most - 1) / timeline_bars_most;
    std::vector<sampler_period> bars;
    for (std::size_t at = 0; at < periods.size(); at += per_bar) {
        sampler_period bar;
        std::map<std::uint32_t, std::uint64_t> counts;
        const std::size_t end = std::min(periods.size(), at + per_bar);
        // A joined bar reaches from the start of its first period to the end of its last one. Its
        // seconds therefore include pauses between the periods and can be more than the sum of
        // their lengths.
        const double begin = periods[at].end - periods[at].seconds;
        for (std::size_t i = at; i < end; ++i) {
            bar.all += periods[i].all;
            bar.game += periods[i].game;
            for (const sampled_place& p : periods[i].places) counts[p.rva] += p.count;
        }
        bar.end = periods[end - 1].end;
        bar.seconds = bar.end - begin;
        for (const auto& [rva, count] : counts) bar.places.push_back({rva, count});
        std::stable_sort(bar.places.begin(), bar.places.end(),
                         [](const sampled_place& a, const sampled_place& b) { return a.count > b.count; });
        bars.push_back(std::move(bar));
    }
    return bars;
}

void timeline(std::string& out, const session_record& s, const sampler_totals& totals, const time_axis& axis,
              std::size_t periods_per_bar) {
    // The lanes are stacked from these sizes, each placed below the one before: the sampler from
    // 14 to 164, the busy phases from 178 to 200, the marks from 210 to 232, the axis at 240 and a
    // total height of 264. A change to one height moves everything under it.
    const double sampler_top = 14, sampler_height = 150;
    const double busy_top = sampler_top + sampler_height + 14, lane_height = 22;
    const double marks_top = busy_top + lane_height + 10;
    const double axis_y = marks_top + lane_height + 8;
    const double height = axis_y + 24;
    out += format("<svg class=\"timeline\" id=\"timeline-%d\" viewBox=\"0 0 1000 %s\" width=\"1000\" height=\"%s\" "
                  "role=\"img\" aria-label=\"time line of session %d\">",
                  s.number, coord(height).c_str(), coord(height).c_str(), s.number);
    out += "<text x=\"8\" y=\"" + coord(sampler_top + 12) + "\">where the</text><text x=\"8\" y=\"" +
           coord(sampler_top + 26) + "\">game's time</text><text x=\"8\" y=\"" + coord(sampler_top + 40) +
           "\">went</text>";
    for (int share : {0, 50, 100}) {
        // SVG counts y downwards, hence 1 minus the share: 100 % lies at 14, 50 % at 14 + 75 = 89
        // and 0 % at 164.
        const double y = sampler_top + sampler_height * (1 - share / 100.0);
        out += format("<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#eef0f3\"/>", coord(axis.left).c_str(),
                      coord(y).c_str(), coord(axis.left + axis.width).c_str(), coord(y).c_str());
        out += format("<text x=\"%s\" y=\"%s\" text-anchor=\"end\">%d %%</text>", coord(axis.left - 4).c_str(),
                      coord(y + 4).c_str(), share);
    }
    // Drawn before the bars because SVG paints in order of appearance: the grid lines, which reach
    // from the axis up to the sampler's top, come to lie behind them.
    axis_ticks(out, axis, axis_y, axis_y - sampler_top);

    // The sampler's periods: one stacked bar each, the shares of its places of the game's samples.
    out += format("<g class=\"sampler-periods\" data-periods-per-bar=\"%zu\">", periods_per_bar);
    const std::vector<sampler_period> bars = timeline_bars(s.periods);
    for (const sampler_period& p : bars) {
        const double x0 = axis.x(p.end - p.seconds), x1 = axis.x(p.end);
        // A bar wider than 4 units gives up 1.5 for a gap to its neighbour, and no bar gets
        // narrower than 1: a width of 10 becomes 8.5, 3 stays 3 and 0.2 becomes 1.
        const double width = std::max(1.0, x1 - x0 - (x1 - x0 > 4 ? 1.5 : 0));
        std::string title = clock_text(axis.clock0 + static_cast<std::int64_t>(std::llround(p.end))) + ", " +
                            format("%.0f s", p.seconds) + ": " + count_text(p.game) + " samples in the game's code of " +
                            count_text(p.all);
        // y starts at the bottom of the lane and each place moves it up by its own height before
        // its rectangle is drawn there. A place with 40 % of the samples is 60 units high, so y
        // goes from 164 to 104; the next place stands on top of it. The places come hottest first,
        // so the largest part lies at the bottom.
        double y = sampler_top + sampler_height;
        std::string rects;
        for (const sampled_place& place : p.places) {
            const double share = static_cast<double>(place.count) / static_cast<double>(p.game);
            const double h = share * sampler_height;
            y -= h;
            rects += "<rect x=\"" + coord(x0) + "\" y=\"" + coord(y) + "\" width=\"" + coord(width) + "\" height=\"" +
                     format("%.2f", h) + "\" fill=\"" + colour_of(totals, place.rva) + "\" data-rva=\"" + hex(place.rva) +
                     "\"/>";
            // Keeps the tooltip short: once the title has reached 400 characters, further places
            // are drawn but no longer named in it.
            if (title.size() < 400) title += "\n" + hex(place.rva) + format("  %.1f %%", share * 100);
        }
        // What the listed places leave free up to the top of the lane belongs to samples without a
        // listed place. The tolerance drops a sliver that comes from rounding in the sums.
        if (y > sampler_top + 0.01)
            rects += "<rect class=\"unlisted\" x=\"" + coord(x0) + "\" y=\"" + coord(sampler_top) + "\" width=\"" +
                     coord(width) + "\" height=\"" + format("%.2f", y - sampler_top) + "\" fill=\"" + unlisted_colour +
                     "\"/>";
        out += format("<g class=\"period\" data-game=\"%llu\">", static_cast<unsigned long long>(p.game)) + "<title>" +
               escape(title) + "</title>" + rects + "</g>";
    }
    out += "</g>";

    // The octree's busy phases.
    out += "<text x=\"8\" y=\"" + coord(busy_top + 15) + "\">octree busy</text>";
    out += "<g class=\"busy-phases\">";
    for (const profile_summary& p : s.summaries) {
        // A summary tells its end and length, so the start is worked back from them. A phase too
        // short to see is still drawn 2 units wide.
        const double x0 = axis.x(p.end - p.seconds), x1 = axis.x(p.end);
        std::uint64_t calls = 0;
        for (const operation_timing& o : p.operations) calls += o.calls[0] + o.calls[1];
        out += "<rect x=\"" + coord(x0) + "\" y=\"" + coord(busy_top) + "\" width=\"" + coord(std::max(2.0, x1 - x0)) +
               "\" height=\"" + coord(lane_height) + "\" rx=\"2\" fill=\"#3867d6\" fill-opacity=\"0.55\"><title>" +
               escape("busy phase of about " + format("%.1f s", p.seconds) + " ending " +
                      clock_text(axis.clock0 + static_cast<std::int64_t>(std::llround(p.end))) + ": " +
                      plural(calls, "octree call", "octree calls") + ", bodies made " + count_text(p.made) +
                      ", removed " + count_text(p.removed)) +
               "</title></rect>";
    }
    out += "</g>";

    // The session's marks.
    out += "<text x=\"8\" y=\"" + coord(marks_top + 15) + "\">session</text>";
    out += "<g class=\"marks\">";
    for (const session_mark& m : s.marks) {
        // The mark is 3 units wide and centred on its time, hence the 1.5 taken off below. Marks
        // at nearly the same time cover each other, the later one in the list on top.
        const double x = axis.x(m.time);
        out += "<g class=\"mark mark-" + class_word(style_of(m.kind).word) +
               "\"><title>" + escape(clock_text(axis.clock0 + static_cast<std::int64_t>(std::llround(m.time))) + " " + m.text) +
               "</title><rect x=\"" + coord(x - 1.5) + "\" y=\"" + coord(marks_top) + "\" width=\"3\" height=\"" +
               coord(lane_height) + "\" fill=\"" + style_of(m.kind).colour + "\"/></g>";
    }
    out += "</g></svg>";
}

// Goes through totals.places by rank, so it names the coloured places in the order of their
// colours. The entry for other places appears only when there are more places than colours. build
// decides which names the addresses get, so it must be the one the table uses too.
void legend(std::string& out, const sampler_totals& totals, game_build build) {
    out += "<p class=\"legend\">";
    for (std::size_t i = 0; i < totals.places.size() && i < coloured_places; ++i) {
        const place_total& p = totals.places[i];
        out += "<span><i class=\"swatch\" style=\"background:" + std::string(place_colours[i]) + "\"></i><code>" +
               hex(p.rva) + "</code> " + escape(place_plain(name_place(p.rva, build))) + "</span>";
    }
    if (totals.places.size() > coloured_places)
        out += "<span><i class=\"swatch\" style=\"background:" + std::string(other_place_colour) +
               "\"></i>other listed places</span>";
    out += "<span><i class=\"swatch\" style=\"background:" + std::string(unlisted_colour) +
           "\"></i>places outside a period's 20 hottest</span>";
    out += "<span><i class=\"swatch\" style=\"background:#3867d6;opacity:.55\"></i>octree busy phase</span>";
    // Not each kind of mark is listed: status has the colour of start and error that of warning,
    // so one entry stands for both. Notes and the loop find are told by the mark's tooltip.
    for (mark_kind kind : {mark_kind::start, mark_kind::refusal, mark_kind::face_watch, mark_kind::warning, mark_kind::shutdown})
        out += "<span><i class=\"swatch\" style=\"background:" + std::string(style_of(kind).colour) + "\"></i>" +
               style_of(kind).word + "</span>";
    out += "</p>";
}

void places_table(std::string& out, const session_record& s, const sampler_totals& totals) {
    const game_build build = s.build();
    out += format("<table class=\"places sortable\" id=\"places-%d\"><thead><tr>", s.number) +
           "<th data-sort=\"text\">RVA</th><th data-sort=\"text\">function (the mapping's named entry)</th>"
           "<th class=\"num\" data-sort=\"number\">samples</th><th class=\"num\" data-sort=\"number\">share</th>"
           "<th class=\"num\" data-sort=\"number\">periods</th></tr></thead><tbody>";
    std::size_t shown = 0;
    std::uint64_t rest_samples = 0;
    for (const place_total& p : totals.places) {
        // Rows beyond the limit are not written but their samples are still added up for the
        // table's foot, so the loop runs on to the end and does not break.
        if (shown >= place_rows_most) {
            rest_samples += p.samples;
            continue;
        }
        ++shown;
        // A session whose periods hold no samples in the game's code shows a share of 0 and does
        // not divide by zero.
        const double share = totals.game ? static_cast<double>(p.samples) * 100.0 / static_cast<double>(totals.game) : 0;
        const place_name name = name_place(p.rva, build);
        // data-value is what the sort script compares, while the cell shows a form for reading.
        // The address column sorts as text, so its value is padded to 8 digits: unpadded, 1000
        // would come before 200. Numbers go in without commas, which parseFloat would stop at, and
        // shares with four decimals, so that rows showing the same 1.2 % still have an order.
        out += "<tr data-rva=\"" + hex(p.rva) + "\"><td data-value=\"" + format("%08x", p.rva) +
               "\"><i class=\"swatch\" style=\"background:" + colour_of(totals, p.rva) + "\"></i><code>" + hex(p.rva) +
               "</code></td><td data-value=\"" + escape(place_plain(name)) + "\">" + place_words(name) +
               "</td><td class=\"num\" data-value=\"" + std::to_string(p.samples) + "\">" + count_text(p.samples) +
               "</td><td class=\"num\" data-value=\"" + format("%.4f", share) + "\">" + format("%.1f %%", share) +
               "</td><td class=\"num\" data-value=\"" + std::to_string(p.periods) + "\">" + std::to_string(p.periods) +
               "</td></tr>";
    }
    out += "</tbody>";
    // The foot stands outside tbody, the part the sort script reorders, so it stays at the bottom.
    if (shown < totals.places.size())
        out += "<tfoot><tr><td colspan=\"5\">" + plural(totals.places.size() - shown, "more place", "more places") +
               " with " + plural(rest_samples, "sample", "samples") + " in all</td></tr></tfoot>";
    out += "</table>";
}

// --- the octree

struct octree_group {
    // first counts from 0 in the session's summaries; the chart's titles add 1 to it.
    std::size_t first = 0, count = 0;  // summaries added up
    operation_timing operations[operation_count];
};

// Joins neighbouring summaries so that no more than octree_groups_most bar groups are drawn, the
// last of them perhaps with fewer summaries. With a limit of 2, say, 5 summaries give (5 + 1) / 2
// = 3 per group: the first takes 3 and the second 2. No summaries give no groups.
std::vector<octree_group> octree_groups(const std::vector<profile_summary>& summaries) {
    const std::size_t per = (summaries.size() + octree_groups_most - 1) / octree_groups_most;
    std::vector<octree_group> groups;
    for (std::size_t at = 0; at < summaries.size(); at += std::max<std::size_t>(per, 1)) {
        octree_group g;
        g.first = at;
        g.count = std::min(summaries.size(), at + std::max<std::size_t>(per, 1)) - at;
        for (std::size_t i = at; i < at + g.count; ++i)
            for (int op = 0; op < operation_count; ++op) {
                const operation_timing& o = summaries[i].operations[op];
                // A summary without a line for this operation adds nothing. If that holds for the
                // whole group, its sums stay 0 and its bars are flat.
                if (!o.present) continue;
                g.operations[op].present = true;
                for (int k = 0; k < 2; ++k) {
                    g.operations[op].calls[k] += o.calls[k];
                    // Times are added as totals and divided only in us_per_call, which weighs each
                    // summary by its calls. One call of 100 us and 99 calls of 1 us give 199 / 100
                    // = 1.99 us each, where the mean of the two averages would say 50.5.
                    g.operations[op].us[k] += o.us[k];
                }
            }
        groups.push_back(g);
    }
    return groups;
}

// No calls give 0 and not a division by zero, which the charts then draw as an empty bar and the
// table prints as 0.00.
double us_per_call(const operation_timing& o, int kind) {
    return o.calls[kind] ? o.us[kind] / static_cast<double>(o.calls[kind]) : 0.0;
}

std::string value_text(double v, bool time) {
    // Times from 100 us up lose their decimals; shorter ones keep two. Anything that is not a time
    // is rounded to a whole count.
    if (time) return format(v >= 100 ? "%.0f us" : "%.2f us", v);
    return count_text(static_cast<std::uint64_t>(std::llround(v)));
}

// One chart of an operation: for each group the large trees' and the game trees' bar side by side.
void operation_chart(std::string& out, const std::vector<octree_group>& groups, int op, bool time, double left,
                     double top, double width, double height, const session_record& s) {
    // The scale is shared by the large trees and the game trees, so their bars can be compared
    // within a chart. Each chart finds its own most, so heights cannot be compared between
    // operations or between calls and time; the caption gives the value of the full height.
    double most = 0;
    for (const octree_group& g : groups)
        for (int k = 0; k < 2; ++k)
            most = std::max(most, time ? us_per_call(g.operations[op], k) : static_cast<double>(g.operations[op].calls[k]));
    out += "<line x1=\"" + coord(left) + "\" y1=\"" + coord(top + height) + "\" x2=\"" + coord(left + width) + "\" y2=\"" +
           coord(top + height) + "\" stroke=\"#c9ced6\"/>";
    out += "<text x=\"" + coord(left) + "\" y=\"" + coord(top - 3) + "\">" + (time ? "time per call" : "calls") +
           ", most " + value_text(most, time) + "</text>";
    // Each group gets an equal slot, and its two bars take up to 40 % of it each, at most 14
    // units. Over 420 units, 10 groups have slots of 42 and bars of 14; 100 groups have slots of
    // 4.2 and bars of 1.68.
    const double slot = width / static_cast<double>(std::max<std::size_t>(groups.size(), 1));
    const double bar = std::min(14.0, slot * 0.4);
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
        const octree_group& g = groups[gi];
        const operation_timing& o = g.operations[op];
        for (int k = 0; k < 2; ++k) {
            const double v = time ? us_per_call(o, k) : static_cast<double>(o.calls[k]);
            const double h = most > 0 ? v / most * height : 0;
            // The pair meets at the middle of the slot: the first bar ends there and the second
            // begins there. With left = 96, a slot of 42 and a bar of 14, the first group's bars
            // start at 103 and 117.
            const double x = left + slot * static_cast<double>(gi) + slot / 2 - bar + bar * k;
            const std::string which = g.count == 1 ? "summary " + std::to_string(g.first + 1)
                                                   : format("summaries %zu to %zu", g.first + 1, g.first + g.count);
            // A group is dated by the last summary in it. The index goes into the session's
            // summaries, so groups must have been made from this same session. The title shows it
            // as seconds on the log's time line, cut to whole ones.
            const double ended = s.summaries[g.first + g.count - 1].end;
            // A value above zero is drawn at least 0.8 high so that it can be told from none;
            // data-value and the title keep the true number.
            out += std::string("<rect class=\"bar ") + (k == large_trees ? "large" : "game") + "\" x=\"" + coord(x) +
                   "\" y=\"" + coord(top + height - h) + "\" width=\"" + coord(std::max(1.0, bar - 1)) + "\" height=\"" +
                   format("%.2f", std::max(h, v > 0 ? 0.8 : 0.0)) + "\" fill=\"" + tree_colours[k] + "\" data-value=\"" +
                   format("%.4f", v) + "\"><title>" +
                   escape(std::string(operation_names[op]) + ", " + tree_words[k] + ", " + which + " (ending " +
                          std::to_string(static_cast<long long>(ended)) + " s in): " +
                          plural(o.calls[k], "call", "calls") + ", " + format("%.2f us each", us_per_call(o, k))) +
                   "</title></rect>";
        }
    }
}

void octree_section(std::string& out, const session_record& s) {
    out += "<h3>What the octree costs</h3>";
    // Two different reasons for having nothing to show: the profile ran but no busy phase came to
    // its end, or there is no sign that it was on.
    if (s.summaries.empty()) {
        out += std::string("<p class=\"dim\">") +
               (s.profile_on ? "The profile was on, but this session has no summary: no busy phase of the octree ended."
                             : "No profile summaries in this session (the profile is on with profile = 1 under "
                               "[workbench]).") +
               "</p>";
        return;
    }
    // The session's sums per operation, taken from the summaries themselves and not from the
    // groups. They fill the table and decide which operations get a row at all.
    operation_timing whole[operation_count];
    for (const profile_summary& p : s.summaries)
        for (int op = 0; op < operation_count; ++op)
            if (p.operations[op].present) {
                whole[op].present = true;
                for (int k = 0; k < 2; ++k) {
                    whole[op].calls[k] += p.operations[op].calls[k];
                    whole[op].us[k] += p.operations[op].us[k];
                }
            }
    out += "<p>" + plural(s.summaries.size(), "summary", "summaries") +
           " of busy phases (each is a bar group below, in order; the phases stand on the time line above). "
           "<span><i class=\"swatch\" style=\"background:" + std::string(tree_colours[0]) +
           "\"></i>large trees (the mod's)</span> <span><i class=\"swatch\" style=\"background:" + tree_colours[1] +
           "\"></i>game trees</span></p>";
    const std::vector<octree_group> groups = octree_groups(s.summaries);
    // Only operations that occur get a row, so the drawing's height follows their number: 3 rows
    // give 3 * 86 + 8 = 266. The second loop counts row separately from op for the same reason, so
    // that a missing operation leaves no gap.
    int rows = 0;
    for (const operation_timing& o : whole) rows += o.present ? 1 : 0;
    const double row_height = 86;
    const double height = rows * row_height + 8;
    out += format("<svg class=\"octree-costs\" id=\"octree-%d\" viewBox=\"0 0 1000 %s\" width=\"1000\" height=\"%s\" "
                  "role=\"img\" aria-label=\"octree costs of session %d\">",
                  s.number, coord(height).c_str(), coord(height).c_str(), s.number);
    int row = 0;
    for (int op = 0; op < operation_count; ++op) {
        if (!whole[op].present) continue;
        // The 22 units above each chart leave room for its caption, which operation_chart writes 3
        // units above the top it is given.
        const double top = row * row_height + 22;
        out += "<g class=\"operation\" data-operation=\"" + std::string(operation_names[op]) + "\">";
        out += "<text x=\"8\" y=\"" + coord(top + 30) + "\" style=\"font-weight:600;font-size:13px\">" +
               operation_names[op] + "</text>";
        // Calls on the left from 96 to 516, time per call on the right from 560 to 980. Both get
        // the same groups, so the bars of one summary stand at the same place in each.
        operation_chart(out, groups, op, false, 96, top, 420, 50, s);
        operation_chart(out, groups, op, true, 560, top, 420, 50, s);
        out += "</g>";
        ++row;
    }
    out += "</svg>";

    out += format("<table class=\"operations\" id=\"operations-%d\"><thead><tr><th>operation</th>", s.number) +
           "<th class=\"num\">large trees: calls</th><th class=\"num\">ms</th><th class=\"num\">us each</th>"
           "<th class=\"num\">game trees: calls</th><th class=\"num\">ms</th><th class=\"num\">us each</th></tr></thead><tbody>";
    for (int op = 0; op < operation_count; ++op) {
        if (!whole[op].present) continue;
        out += "<tr data-operation=\"" + std::string(operation_names[op]) + "\"><td>" + operation_names[op] + "</td>";
        for (int k = 0; k < 2; ++k)
            out += "<td class=\"num\">" + count_text(whole[op].calls[k]) + "</td><td class=\"num\">" +
                   format("%.2f", whole[op].us[k] / 1000.0) + "</td><td class=\"num\">" + format("%.2f", us_per_call(whole[op], k)) +
                   "</td>";
        out += "</tr>";
    }
    out += "</tbody></table>";

    std::map<std::uint32_t, call_site> sites;
    for (const profile_summary& p : s.summaries)
        for (const call_site& c : p.sites) {
            call_site& row_site = sites[c.rva];
            // The map makes an entry with 0 calls for a new address, and that is how the first
            // sight of a site is told. Size, corner and tree are those of that first sight; later
            // summaries only add their calls, even when their size or corner differs.
            if (row_site.calls == 0) row_site = c;
            else row_site.calls += c.calls;
        }
    if (sites.empty()) return;
    std::vector<call_site> ordered;
    for (const auto& [rva, c] : sites) ordered.push_back(c);
    // Sites with equal calls keep the map's order, by rising address.
    std::stable_sort(ordered.begin(), ordered.end(), [](const call_site& a, const call_site& b) { return a.calls > b.calls; });
    out += "<p>Where the finds came from (sampled, one find in 256 of the game's own geometry):</p>";
    out += format("<table class=\"sites\" id=\"sites-%d\">", s.number) +
           "<thead><tr><th>find from</th><th>function</th><th class=\"num\">calls (about)</th><th class=\"num\">size</th>"
           "<th class=\"num\">corner.x</th><th>tree</th></tr></thead><tbody>";
    for (const call_site& c : ordered)
        out += "<tr><td><code>" + hex(c.rva) + "</code></td><td>" + place_words(name_place(c.rva, s.build())) +
               "</td><td class=\"num\">~" + count_text(c.calls) + "</td><td class=\"num\">" + std::to_string(c.size) +
               "</td><td class=\"num\">" + std::to_string(c.corner_x) + "</td><td>" +
               (c.registered ? "a large tree" : "another tree") + "</td></tr>";
    out += "</tbody></table>";
}

// --- the session

int shutdown_result(const session_record& s) {
    int result = 0;
    for (const session_mark& m : s.marks) {
        if (m.kind != mark_kind::warning) continue;
        if (m.text.rfind("WARNING: bf_mod_start() does not end", 0) == 0) result = std::max(result, 2);
        if (m.text.rfind("WARNING: a callback is still running", 0) == 0) result = 3;
    }
    return result;
}

// Indexed by shutdown_result, which gives 0, 2 or 3. The empty entry at 1 keeps the later texts at
// their numbers.
constexpr const char* result_words[] = {
    "0: stopped cleanly, the game's code is its own again",
    "",
    "2: the mod's start had not ended 5 s after the stop was asked for; the DLL stays loaded until it ends",
    "3: a game thread was still in the mod's code: the DLL stays loaded until the game ends",
};

// Explains how the session's build was told, in the same order of precedence as
// session_record::build(): a file name from the NOT STARTED lines goes before the code places. The
// test for a total of 0 must come before the percentages, which divide by it. As an example, 30 of
// 120 in the client's code are shown as 25 %.
std::string evidence_words(const session_record& s) {
    if (s.named_build != game_build::unknown) return "named by the file on the NOT STARTED lines";
    const build_evidence& e = s.evidence;
    if (e.total == 0) return "not told by its lines (no code places in them); its places are named as the client's";
    if (s.build() == game_build::unknown)
        return "not told by its code places: as many lie in code of the client as of the server; they are named as "
               "the client's";
    const double client = 100.0 * static_cast<double>(e.client) / static_cast<double>(e.total);
    const double server = 100.0 * static_cast<double>(e.server) / static_cast<double>(e.total);
    return format("told by its code places: %.0f %% of their samples and calls lie in code of the client, %.0f %% in "
                  "code of the server",
                  client, server);
}

void session_facts(std::string& out, const session_record& s, std::int64_t clock0) {
    out += "<div class=\"card facts\"><dl>";
    out += "<dt>build</dt><dd>" + std::string(build_words(s.build())) + " <span class=\"dim\">(" +
           escape(evidence_words(s)) + ")</span></dd>";
    out += "<dt>start</dt><dd>";
    if (!s.start_seen) {
        out += "not in the lines read: the session began before them (its start is in an older log; "
               "give the previous log with --old)";
    } else {
        out += "<code>" + escape(clock_text(clock0 + static_cast<std::int64_t>(s.first))) + "</code> ";
        // start_line can hold several lines joined by line feeds. Without a line feed find gives
        // npos and substr takes the whole text.
        std::string first = s.start_line.substr(0, s.start_line.find('\n'));
        out += escape(first);
        if (!s.started) {
            out += "<ul class=\"plain\">";
            std::size_t at = s.start_line.find('\n');
            // at stands on the line feed before the next item. For "A\nB\nC" it starts at 1 and
            // the next one is at 3, so the item is the 3 - 1 - 1 = 1 character from 2, B; then at
            // is 3, no further line feed is found and the rest, C, is the last item.
            while (at != std::string::npos) {
                const std::size_t next = s.start_line.find('\n', at + 1);
                out += "<li><code>" + escape(s.start_line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1)) + "</code></li>";
                at = next;
            }
            out += "</ul>";
        }
    }
    out += "</dd>";
    if (s.started) {
        out += "<dt>features on</dt><dd>";
        std::vector<std::string> on;
        if (s.sampler_on) on.push_back("sampler");
        if (s.profile_on) on.push_back("profile");
        if (s.octree_on) on.push_back("large vehicle octree");
        if (s.face_watch_on) on.push_back("face pairing watch");
        // These features have no flag in the record and are told by how their start line begins.
        // The texts must match the mod's messages: if one is reworded there, the feature drops out
        // of this list without an error, though its line still stands under the start lines.
        for (const std::string& line : s.features) {
            if (line.rfind("longreach: the editor camera zooms out to", 0) == 0) on.push_back("editor zoom");
            if (line.rfind("longreach: the game's byte streams hold", 0) == 0) on.push_back("larger byte streams");
            if (line.rfind("longreach: the editor cursor now reaches", 0) == 0) on.push_back("cursor limit");
            if (line.rfind("longreach: the octree find runs as a loop", 0) == 0) on.push_back("loop find");
        }
        if (on.empty()) out += "<span class=\"dim\">none read</span>";
        for (std::size_t i = 0; i < on.size(); ++i) out += (i ? ", " : "") + escape(on[i]);
        out += "</dd><dt>status lines</dt><dd>";
        if (s.statuses.empty()) out += "<span class=\"dim\">none read</span>";
        out += "<ul class=\"plain\">";
        for (const std::string& line : s.statuses) out += "<li><code>" + escape(line) + "</code></li>";
        out += "</ul></dd>";
        if (!s.features.empty()) {
            out += "<dt>start lines</dt><dd><details><summary>" + plural(s.features.size(), "line", "lines") +
                   "</summary><ul class=\"plain\">";
            for (const std::string& line : s.features) out += "<li><code>" + escape(line) + "</code></li>";
            out += "</ul></details></dd>";
        }
    }
    out += "<dt>shutdown</dt><dd>";
    // A result is worked out only when the shutdown line was read. Without it the lack of warnings
    // says nothing, so the page names the possible reasons.
    if (s.ended) {
        const int result = shutdown_result(s);
        out += "<code>" + escape(clock_text(clock0 + static_cast<std::int64_t>(std::llround(s.last)))) + "</code> " +
               escape(s.end_line) + ", result " + escape(result_words[result]);
    } else {
        out += "<span class=\"warn\">none in the lines read</span>: the game ended without a shutdown of the mod, "
               "was still running, or the log was cut";
    }
    out += "</dd>";
    if (s.refusals || s.faces_left_out)
        out += "<dt>while it ran</dt><dd>" + plural(s.refusals, "part not placed", "parts not placed") + ", " +
               plural(s.faces_left_out, "face left out", "faces left out") + "</dd>";
    if (s.uncertain)
        out += "<dt>told apart</dt><dd class=\"warn\">" + plural(s.uncertain, "line or block", "lines or blocks") +
               " of this session could also have been written by another session open at the time; each is shown "
               "with the likelier one</dd>";
    out += "</dl></div>";
}

void marks_list(std::string& out, const session_record& s, std::int64_t clock0) {
    std::size_t listed = 0;
    // Status lines already stand among the session's facts, so a session whose marks are all of
    // that kind gets no table.
    for (const session_mark& m : s.marks)
        if (m.kind != mark_kind::status) ++listed;
    if (listed == 0) return;
    out += format("<table class=\"marks\" id=\"marks-%d\"><thead><tr><th>time</th><th>what</th><th>line</th></tr>"
                  "</thead><tbody>",
                  s.number);
    std::size_t shown = 0;
    for (const session_mark& m : s.marks) {
        if (shown >= mark_rows_most) break;
        ++shown;
        out += "<tr class=\"mark-row\"><td><code>" +
               clock_text(clock0 + static_cast<std::int64_t>(std::llround(m.time))) + "</code></td><td><i class=\"swatch\" "
               "style=\"background:" + style_of(m.kind).colour + "\"></i>" + style_of(m.kind).word + "</td><td><code>" +
               escape(m.text) + "</code>";
        if (!m.details.empty()) {
            out += "<ul class=\"plain details\">";
            for (const std::string& d : m.details) out += "<li><code>" + escape(d) + "</code></li>";
            out += "</ul>";
        }
        out += "</td></tr>";
    }
    out += "</tbody></table>";
    // Adds the marks that were kept but not listed to those dropped while reading. With 10 marks
    // kept, 8 shown and 3 dropped, it is 10 - 8 + 3 = 5.
    const std::size_t more = s.marks.size() - shown + s.marks_dropped;
    if (more) out += "<p class=\"dim\">and " + plural(more, "more line", "more lines") + " of this kind</p>";
}

// at holds the places of the first few lines while total counts all of them, so the dots at the
// end appear when there are more than are named. The result is finished HTML: file names are
// escaped here.
std::string line_places(const std::vector<line_place>& at, const log_report& report, std::size_t total) {
    std::string out;
    for (std::size_t i = 0; i < at.size(); ++i) {
        out += (i ? ", " : "");
        // A line number is clear by itself when one log was read; with two the file's name goes
        // before it. file is the index into report.files, so that list must be in the order in
        // which the files were read.
        if (report.files.size() > 1) out += escape(file_name(report.files[static_cast<std::size_t>(at[i].file)].path)) + " ";
        out += "line " + std::to_string(at[i].line);
    }
    if (total > at.size()) out += ", ...";
    return out;
}

void notes(std::string& out, const log_report& r) {
    for (const log_file_read& f : r.files)
        if (!f.read)
            out += "<div class=\"card note bad\"><b>Not read:</b> " + escape(base::to_utf8(f.path)) + ": " +
                   escape(f.error) + "</div>";
    const reading_notes& n = r.notes;
    if (n.damaged()) {
        out += "<div class=\"card note bad\" id=\"damage\"><b>Part of the log could not be read.</b> The page shows what "
               "could be read.<ul>";
        if (n.unreadable_lines)
            out += "<li>" + plural(n.unreadable_lines, "line is", "lines are") +
                   " not a line of the log (no time stamp, bytes that are no text, or junk)" +
                   (n.cut_lines ? format(", %zu of them longer than any line of the log", n.cut_lines) : std::string()) +
                   ": " + line_places(n.unreadable_at, r, n.unreadable_lines) + "</li>";
        if (n.ends_in_a_line)
            out += "<li>The log ends in the middle of a line: it was cut, or read while the game wrote it.</li>";
        if (n.stray_lines)
            out += "<li>" + plural(n.stray_lines, "line of the sampler or the profile fits", "lines of the sampler or the profile fit") +
                   " no report around it (its first line is missing, or its numbers cannot be read or do not add up): " +
                   line_places(n.stray_at, r, n.stray_lines) + "</li>";
        out += "</ul></div>";
    }
    // A log without lines of the mod also has no sampler or profile lines, so this case is tested
    // first and the advice about the settings is given only when the mod did write to the log.
    if (!r.any_line || r.mod_lines == 0) {
        out += "<div class=\"card note\" id=\"empty\"><b>This log holds no lines of longreach.</b> The mod was not "
               "loaded, or this is not its log (<code>brinefold_mods.log</code> in the temporary folder).</div>";
    } else if (!r.has_sampler() && !r.has_profile()) {
        out += "<div class=\"card note\" id=\"no-diagnosis\"><b>No sampler or profile lines in this log.</b> They are "
               "written only with <code>sampler = 1</code> or <code>profile = 1</code> added under "
               "<code>[workbench]</code> in <code>settings.ini</code>; the page shows the sessions alone.</div>";
    }
    if (n.other_mods_lines) {
        out += "<p class=\"dim\">" + plural(n.other_mods_lines, "line", "lines") + " of other mods (";
        for (std::size_t i = 0; i < n.other_mods.size(); ++i) out += (i ? ", " : "") + escape(n.other_mods[i].empty() ? "no name" : n.other_mods[i]);
        out += ") are left out.</p>";
    }
}

// True when the two spans of time share at least a moment. Both ends count: spans of 0 to 100 and
// 100 to 200 overlap. A session overlaps itself, which is why session_section leaves out its own
// number.
bool overlap(const session_record& a, const session_record& b) { return a.first <= b.last && b.first <= a.last; }

void session_section(std::string& out, const log_report& r, const session_record& s) {
    const std::int64_t clock0 = r.first_clock;
    out += format("<section class=\"session\" id=\"session-%d\" data-build=\"%s\">", s.number,
                  s.build() == game_build::server ? "server" : s.build() == game_build::client ? "client" : "unknown");
    out += format("<h2>Session %d: ", s.number) + build_words(s.build()) + ", " +
           moment(clock0, s.first) + " to " + moment(clock0, s.last) + "</h2>";
    std::vector<int> beside;
    for (const session_record& other : r.sessions)
        if (other.number != s.number && overlap(s, other)) beside.push_back(other.number);
    if (!beside.empty()) {
        out += "<p>Ran at the same time as session";
        out += beside.size() > 1 ? "s " : " ";
        for (std::size_t i = 0; i < beside.size(); ++i) out += (i ? ", " : "") + std::to_string(beside[i]);
        out += ": another game process writing the same log.</p>";
    }
    session_facts(out, s, clock0);

    out += "<h3>Where the game spends its time</h3>";
    // Summed once here and handed to the time line, the legend and the table, so that their
    // colours and shares agree.
    const sampler_totals totals = sum_sampler(s);
    time_axis axis;
    axis.clock0 = clock0;
    axis.from = s.first;
    // A session with a single line, or with all its lines in one second, has last equal to first.
    // The axis is made at least a second long then, because its scale divides by the length.
    axis.to = std::max(s.last, s.first + 1);
    if (s.periods.empty()) {
        out += std::string("<p class=\"dim\">") +
               (s.sampler_on ? "The sampler was on, but this session has no report of it (the first comes after 5 s "
                               "with the game's code running)."
                             : "No sampler lines in this session (the sampler is on with sampler = 1 under [workbench]).") +
               "</p>";
    } else {
        out += "<p>" + plural(s.periods.size(), "period", "periods") + " of the sampler, " +
               count_text(totals.game) + " samples in the game's code (of " + count_text(totals.all) +
               " taken). Each bar is " +
               (s.periods.size() > timeline_bars_most
                    ? format("%zu periods added up", (s.periods.size() + timeline_bars_most - 1) / timeline_bars_most)
                    : std::string("one period")) +
               ", its parts the shares of its hottest places.</p>";
    }
    // Must be the same sum as in timeline_bars, which works out for itself how many periods to
    // join; this value only tells the reader and the drawing's attribute about it. If one is
    // changed alone, the page states a wrong number.
    const std::size_t per_bar = s.periods.size() > timeline_bars_most
                                    ? (s.periods.size() + timeline_bars_most - 1) / timeline_bars_most
                                    : 1;
    out += "<div class=\"card chart\">";
    // Drawn even without sampler periods, since the busy phases and the session's marks stand on
    // the same axis.
    timeline(out, s, totals, axis, per_bar);
    legend(out, totals, s.build());
    out += "</div>";
    if (!s.periods.empty()) {
        out += "<p class=\"dim\">The places of the whole session: a place counts its samples in the periods where it "
               "was among the 20 hottest; its share is of all the game's samples. Click a heading to sort.</p>";
        places_table(out, s, totals);
    }
    octree_section(out, s);
    out += "<h3>The session</h3>";
    marks_list(out, s, clock0);
    out += "</section>";
}

// Goes into the page unchanged. In a raw string the backslash of \2195 reaches the CSS as it is,
// and a closing parenthesis directly followed by a double quote would end the string early.
constexpr const char* style_sheet = R"(
body{margin:0;background:#f4f5f7;color:#1d2430;font:14px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif}
main{max-width:1040px;margin:0 auto;padding:20px 24px 40px}
h1{font-size:24px;margin:0 0 2px}h2{font-size:19px;margin:34px 0 8px;padding-bottom:4px;border-bottom:2px solid #d5d9e0}
h3{font-size:15px;margin:22px 0 6px}
.card{background:#fff;border:1px solid #dde1e7;border-radius:6px;padding:10px 14px;margin:10px 0}
.note{border-left:4px solid #d98a00;background:#fff8e8}.note.bad{border-left-color:#c62828;background:#fdeeee}
.chart{padding:6px 8px;overflow-x:auto}svg{display:block;max-width:100%;height:auto}
svg text{font:11px system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;fill:#4a5260}
table{border-collapse:collapse;width:100%;background:#fff;border:1px solid #dde1e7;margin:8px 0;font-variant-numeric:tabular-nums}
th,td{padding:4px 8px;border-bottom:1px solid #e8ebef;text-align:left;vertical-align:top}
th{background:#eef0f4;font-weight:600}.num{text-align:right}th[data-sort]{cursor:pointer;user-select:none}
th[data-sort]:after{content:" \2195";color:#9aa2ae}
code{font-family:ui-monospace,"Cascadia Mono",Consolas,"DejaVu Sans Mono",monospace;font-size:12.5px}
.dim{color:#6b7380}.warn{color:#a15c00}
.swatch{display:inline-block;width:10px;height:10px;border-radius:2px;margin-right:5px;vertical-align:-1px}
.legend{margin:4px 0 2px;font-size:12.5px}.legend span{display:inline-block;margin:2px 14px 2px 0}
dl{display:grid;grid-template-columns:130px 1fr;gap:4px 12px;margin:0}dt{color:#6b7380}dd{margin:0}
ul.plain{list-style:none;margin:2px 0;padding:0}ul.details{margin-left:12px;color:#4a5260}
.files td{border:none;padding:1px 8px 1px 0}.files{border:none;background:none;width:auto}
)";

// Sorts a table by the column whose heading is clicked, by each cell's data-value; again reverses.
constexpr const char* sort_script = R"(
document.querySelectorAll("table.sortable").forEach(function(t){t.querySelectorAll("th[data-sort]").forEach(function(h,i){
h.addEventListener("click",function(){var b=t.tBodies[0],rows=Array.prototype.slice.call(b.rows),n=h.dataset.sort==="number",
up=h.dataset.dir!=="up";h.dataset.dir=up?"up":"down";rows.sort(function(x,y){var a=x.cells[i].dataset.value,c=y.cells[i].dataset.value;
var d=n?parseFloat(a)-parseFloat(c):a.localeCompare(c);return up?d:-d;});rows.forEach(function(r){b.appendChild(r);});});});});
)";

}  // namespace

// The short form for the console: a line per session, then what is missing or could not be read.
// It is plain text, so names and paths are not escaped here, unlike on the page. The times use the
// same clock as the page's headings, which lets a line be matched with its section.
std::vector<std::string> report_summary(const log_report& r) {
    std::vector<std::string> lines;
    for (const session_record& s : r.sessions) {
        std::string line = format("session %d: ", s.number) + build_words(s.build()) + ", " +
                           moment(r.first_clock, s.first) + " to " + moment(r.first_clock, s.last) + ": " +
                           plural(s.periods.size(), "sampler period", "sampler periods") + ", " +
                           plural(s.summaries.size(), "profile summary", "profile summaries") + ", ";
        // The result is given only for a session whose shutdown was read; for another one
        // shutdown_result would give 0, which would look like a clean stop.
        line += s.ended ? format("shutdown result %d", shutdown_result(s)) : std::string("no shutdown");
        lines.push_back(line);
    }
    if (r.mod_lines == 0) lines.push_back("no lines of longreach in the log");
    else if (!r.has_sampler() && !r.has_profile()) lines.push_back("no sampler or profile lines in the log");
    for (const log_file_read& f : r.files)
        if (!f.read) lines.push_back("not read: " + base::to_utf8(f.path) + ": " + f.error);
    const reading_notes& n = r.notes;
    if (n.damaged())
        lines.push_back("part of the log could not be read: " + plural(n.unreadable_lines, "unreadable line", "unreadable lines") +
                        (n.ends_in_a_line ? ", a cut last line" : "") + ", " +
                        plural(n.stray_lines, "stray report line", "stray report lines"));
    return lines;
}

std::string report_page(const log_report& r) {
    std::string out;
    out.reserve(64 * 1024);
    // The page is titled after the last file, which is the main log; a previous log stands before
    // it.
    const std::string title = r.files.empty() ? std::string("log") : file_name(r.files.back().path);
    out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
           "content=\"width=device-width, initial-scale=1\"><title>longreach report: " +
           escape(title) + "</title><style>" + style_sheet + "</style></head><body><main>";
    out += "<h1>longreach report</h1><table class=\"files\">";
    for (const log_file_read& f : r.files)
        out +=
            "<tr><td><code>" + escape(base::to_utf8(f.path)) + "</code></td><td class=\"dim\">" +
            (f.read ? count_text(f.bytes) + " bytes, " + plural(f.lines, "line", "lines") : std::string("not read")) +
            "</td></tr>";
    out += "</table><p>";
    out += plural(r.sessions.size(), "session", "sessions") + " of the mod (each one load of it in one game process)";
    if (r.any_line)
        out += ", " + clock_text(r.first_clock) + (r.notes.clock_turns ? format(" (and %zu midnights later)", r.notes.clock_turns) : std::string());
    out += ".</p>";
    notes(out, r);
    // A single session needs no list of contents. The links point to the ids that session_section
    // writes, session- and the number, so the two must be changed together.
    if (r.sessions.size() > 1) {
        out += "<ol class=\"toc\">";
        for (const session_record& s : r.sessions)
            out += format("<li><a href=\"#session-%d\">", s.number) + build_words(s.build()) + ", " +
                   moment(r.first_clock, s.first) + " to " + moment(r.first_clock, s.last) + ": " +
                   plural(s.periods.size(), "sampler period", "sampler periods") + ", " +
                   plural(s.summaries.size(), "profile summary", "profile summaries") + "</a></li>";
        out += "</ol>";
    }
    for (const session_record& s : r.sessions) session_section(out, r, s);
    // The script looks for the sortable tables as soon as it runs, so it has to come after them in
    // the page; in the head it would find none and the headings would not react.
    out += "</main><script>" + std::string(sort_script) + "</script></body></html>\n";
    return out;
}

}  // namespace bf::report
