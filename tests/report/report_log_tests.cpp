// The report of logs that are not as the game leaves them: cut, with binary junk, lines that are no
// text, report lines without their first line, no diagnosis at all, a midnight, 100 MB; the names
// it gives the game's places; and longreach-report's exit codes.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/page.h"
#include "report/places.h"
#include "report/reading.h"
#include "test_support.h"

namespace {

using bf::report::game_build;
using bf::report::log_report;

// Builds one log line in the form the reader splits up: clock, mod name in brackets, message, line
// feed. line("10:00:31", "x") gives "10:00:31 [longreach] x". The line feed matters, because a log
// without a final one counts as ending in the middle of a line.
std::string line(const std::string& clock, const std::string& message) {
    return clock + " [longreach] " + message + "\n";
}

// The lines of one session's start. The cases add it exactly once to each log, which is why they
// expect a single session. Its clock, 10:00:00, comes back in the summary line that the command
// test compares word for word.
const std::string start = line("10:00:00", "loaded (game at 0x140000000, mapping 1.15.27 build 26998475)") +
                          line("10:00:00", "sampler: on ([workbench] sampler = 1) - every 5 s the 20 places of the "
                                           "game's code that run most (REPORT 3.207)") +
                          line("10:00:00", "longreach status: cursor limit 511 cells (+-127.8 m), vehicle octree "
                                           "enlarged (EXPERIMENTAL)");
// The session's shutdown. A log without it must be read with ended false, as both cut cases are.
const std::string stop = line("10:00:31", "longreach: the cursor limit is back to 255 cells") +
                         line("10:00:31", "unloaded (0 hooks removed)");

struct place_count {
    std::uint32_t rva;
    unsigned count;
};

// A sampler period as the mod logs it: its shares are its counts' part of game.
std::string period(const std::string& clock, unsigned long long game, std::vector<place_count> places) {
    // All samples are set to twice the game's, so game = 1000 logs "2000 samples, 1000 in the
    // game's code". The shares below are parts of the second number, not of the first.
    std::string text = line(clock, "sampler: 5 s, " + std::to_string(game * 2) + " samples, " + std::to_string(game) +
                                       " in the game's code");
    for (const place_count& p : places) {
        char message[96];
        // The place goes out in hex without 0x, the count in decimal. Multiplying by 100.0 keeps
        // the division in floating point: 80 of 1000 gives "8.0 %". A period with places needs a
        // game count above zero.
        std::snprintf(message, sizeof message, "sampler:   %x  %u  (%.1f %%)", p.rva, p.count, p.count * 100.0 / game);
        text += line(clock, message);
    }
    return text;
}

// The tests depend on these numbers: 1000 game samples, two places, and a40000 as the row looked
// for in the pages.
const std::string first_period = period("10:00:05", 1000, {{0xa40000, 900}, {0xa40100, 80}});
// The second place has the count 20 so that damaged_cases can find its line by the text around
// that number. Its largest place comes first, as the check on places.front() expects.
const std::string second_period = period("10:00:10", 2000, {{0xa40000, 1500}, {0x5a1450, 20}});

struct damaged_case {
    // Also becomes the test's name, and the word "junk" in it turns off the exact count of
    // unreadable lines, so rewording it can change what is checked.
    const char* what;
    std::string log;
    std::size_t periods;        // whole periods read
    std::size_t unreadable;     // lines that are no log line
    std::size_t stray;          // report lines without their report
    bool ends_in_a_line;
    bool ended;                 // the session's shutdown was read
};

// The seed is fixed, so each run gets the same 100,000 bytes and a failure can be repeated.
std::string junk() {
    std::string bytes;
    std::uint32_t x = 12345;
    for (int i = 0; i < 100000; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte because the low bits of such a generator repeat after few steps; the
        // lowest one merely alternates.
        bytes += static_cast<char>(x >> 24);
    }
    // The line feed ends the last piece of junk. Without it the first line of the following period
    // would be joined to the junk and lost.
    return bytes + "\n";
}

std::vector<damaged_case> damaged_cases() {
    const std::string cut = first_period + second_period;
    // Finds the last place line, "sampler:   5a1450  20  (1.0 %)". Cutting there leaves the RVA
    // without count or share, so the second period still counts as read, with one place, and the
    // remainder is one stray line.
    const std::size_t in_second_place = cut.rfind("  20  (");
    // The numbers after each log are periods, unreadable lines and stray lines. The NUL case
    // passes its length, 37 = 33 characters, three NULs and the line feed, since a plain literal
    // would end at the first NUL. In the share case 5 of 1000 samples would be 0.5 %, not 7.0 %,
    // so the line is stray. Where the second period loses its first line, its two places (75.0 %
    // and 1.0 % of 2000) must not be added to the first period.
    return {
        {"whole", start + first_period + second_period + stop, 2, 0, 0, false, true},
        {"cut in a place line", start + cut.substr(0, in_second_place), 2, 0, 1, true, false},
        {"cut in the stamp", start + first_period + "10:0", 1, 1, 0, true, false},
        {"binary junk between the periods", start + first_period + junk() + second_period + stop, 2, 0, 0, false, true},
        {"a line of bytes that are no text", start + first_period + "10:00:07 [longreach] longreach: \xff\xfe\x01\n" +
                                                 second_period + stop,
         2, 1, 0, false, true},
        {"NUL bytes in a line", start + std::string("10:00:06 [longreach] sampler: 5 s\0\0\0\n", 37) + first_period + stop,
         1, 1, 0, false, true},
        {"place lines without their first line",
         start + first_period + second_period.substr(second_period.find('\n') + 1) + stop, 1, 0, 2, false, true},
        {"a place whose share does not fit its period",
         start + first_period + line("10:00:05", "sampler:   a40200  5  (7.0 %)") + stop, 1, 0, 1, false, true},
        {"a line longer than any line of the log", start + std::string(200000, 'x') + "\n" + first_period + stop, 1, 1,
         0, false, true},
    };
}

class DamagedLog : public ::testing::TestWithParam<damaged_case> {};

TEST_P(DamagedLog, GivesWhatCouldBeReadAndSaysWhatCouldNot) {
    const damaged_case& c = GetParam();
    const log_report r = bf::report::read_log_texts({c.log});
    std::size_t unreadable = r.notes.unreadable_lines;
    // The junk's own line feeds cut it into lines of its own, each unreadable.
    if (std::string(c.what).find("junk") != std::string::npos) {
        EXPECT_GT(unreadable, 0u);
        // The junk case is listed with 0 unreadable lines, so once the real count is known to be
        // above zero it is cleared to pass the common comparison below.
        unreadable = 0;
    }
    EXPECT_EQ(unreadable, c.unreadable);
    EXPECT_EQ(r.notes.stray_lines, c.stray);
    EXPECT_EQ(r.notes.ends_in_a_line, c.ends_in_a_line);
    // Asserts rather than expects, because sessions[0] is used next and an empty list would make
    // that undefined. The same holds for the number of periods.
    ASSERT_EQ(r.sessions.size(), 1u);
    const auto& s = r.sessions[0];
    EXPECT_TRUE(s.start_seen);
    EXPECT_EQ(s.ended, c.ended);
    ASSERT_EQ(s.periods.size(), c.periods);
    EXPECT_EQ(s.periods[0].game, 1000u);
    // Two places in every case also proves that stray place lines were not added to this period.
    EXPECT_EQ(s.periods[0].places.size(), 2u);
    if (c.periods > 1) {
        // Looks at the first place alone, as the case cut in a place line has no second one here.
        EXPECT_EQ(s.periods[1].places.front().count, 1500u);
    }

    const std::string page = bf::report::report_page(r);
    // Compares both ways: the damage section must be there for a damaged log and must be absent
    // for a whole one.
    EXPECT_EQ(page.find("id=\"damage\"") != std::string::npos, r.notes.damaged());
    EXPECT_NE(page.find("<tr data-rva=\"a40000\">"), std::string::npos);
    // "</html>\n" is 8 characters long, so this holds when the page ends with it, meaning the page
    // was written to its end.
    EXPECT_EQ(page.rfind("</html>\n"), page.size() - 8);
}

// GoogleTest needs distinct names made of letters, digits and underscores, so each text must still
// differ from the others after case_name.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedLog, ::testing::ValuesIn(damaged_cases()),
                         [](const auto& info) { return bf::test::case_name(info.param.what); });

TEST(LogWithout, SamplerOrProfileLinesOrAnyOfTheModsLinesGivesAPageThatSaysSo) {
    // Another mod's line after the shutdown is counted on its own and is neither damage nor a new
    // session.
    const log_report sessions_only = bf::report::read_log_texts({start + stop + "10:00:40 [other_mod] hello\n"});
    ASSERT_EQ(sessions_only.sessions.size(), 1u);
    EXPECT_FALSE(sessions_only.notes.damaged());
    EXPECT_EQ(sessions_only.notes.other_mods_lines, 1u);
    std::string page = bf::report::report_page(sessions_only);
    EXPECT_NE(page.find("id=\"no-diagnosis\""), std::string::npos);
    EXPECT_NE(page.find("unloaded (0 hooks removed)"), std::string::npos);
    EXPECT_NE(page.find("other_mod"), std::string::npos);

    // An empty log and one with only another mod's lines give no session at all. Their page must
    // have the "empty" notice instead of the "no-diagnosis" one, which is for sessions without
    // measurements.
    for (const std::string& log : {std::string(), std::string("10:00:00 [other_mod] hello\n")}) {
        const log_report none = bf::report::read_log_texts({log});
        EXPECT_TRUE(none.sessions.empty());
        page = bf::report::report_page(none);
        EXPECT_NE(page.find("id=\"empty\""), std::string::npos) << log;
        EXPECT_EQ(page.find("id=\"no-diagnosis\""), std::string::npos) << log;
    }
}

// A game that is not the build of the mapping: the session is the refusal's lines, and the file they
// name tells the build.
TEST(NotStarted, SessionTakesItsBuildFromTheFileItNames) {
    // The file name is written Server64.exe with a capital, and the build must still come out as
    // the server. The unload line ends the session although it never started.
    const std::string log = line("10:00:00", "NOT STARTED: the game does not match the mapping.") +
                            line("10:00:00", "  File: C:\\Games\\Brinefold\\Server64.exe") +
                            line("10:00:00", "  SHA-256: MISMATCH, Signatures 0/194") +
                            line("10:00:00", "  Reason: SHA-256 does not match the mapping") +
                            line("10:00:09", "unloaded (0 hooks removed)");
    const log_report r = bf::report::read_log_texts({log});
    ASSERT_EQ(r.sessions.size(), 1u);
    const auto& s = r.sessions[0];
    EXPECT_FALSE(s.started);
    EXPECT_TRUE(s.ended);
    EXPECT_EQ(s.build(), game_build::server);
    // The path is kept without its "File:" label and with its capitals, unlike the page's heading,
    // which has the name in small letters.
    EXPECT_EQ(s.file_line, "C:\\Games\\Brinefold\\Server64.exe");
    const std::string page = bf::report::report_page(r);
    EXPECT_NE(page.find("  Reason: SHA-256 does not match the mapping"), std::string::npos);
    EXPECT_NE(page.find("Session 1: the dedicated server (server64.exe)"), std::string::npos);
}

TEST(TimeLine, GoesOnPastMidnight) {
    const std::string log = line("23:59:57", "loaded (game at 0x140000000, mapping 1.15.27 build 26998475)") +
                            line("23:59:57", "sampler: on ([workbench] sampler = 1) - every 5 s the 20 places of the "
                                             "game's code that run most (REPORT 3.207)") +
                            period("00:00:02", 1000, {{0xa40000, 1000}}) + period("00:00:07", 1000, {{0xa40000, 1000}}) +
                            line("00:00:08", "unloaded (0 hooks removed)");
    const log_report r = bf::report::read_log_texts({log});
    ASSERT_EQ(r.sessions.size(), 1u);
    EXPECT_EQ(r.notes.clock_turns, 1u);
    ASSERT_EQ(r.sessions[0].periods.size(), 2u);
    // Times are seconds since the log's first line at 23:59:57: 3 s to midnight and 2 s after it
    // make 5.0. Without the added day the value would be negative.
    EXPECT_EQ(r.sessions[0].periods[0].end, 5.0);
    EXPECT_EQ(r.sessions[0].periods[1].end, 10.0);
    EXPECT_EQ(r.sessions[0].last, 11.0);
}

// Places of the mapping: inside an entry, past its end, below the first, on the server, and a
// function the game binds several names to.
struct naming_case {
    std::uint32_t rva;
    game_build build;
    // found means that an entry starts at or below the place; inside means that the place also
    // lies before that entry's end. A place past the end is found but not inside.
    bool found, inside;
    const char* name;
    // Bytes from the start of the named entry to the place, 0 when nothing was found.
    std::uint32_t distance;
};

class Naming : public ::testing::TestWithParam<naming_case> {};

TEST_P(Naming, NamesTheEntryThatHoldsThePlaceOrTheNearestBelowIt) {
    const naming_case& c = GetParam();
    const bf::report::place_name name = bf::report::name_place(c.rva, c.build);
    EXPECT_EQ(name.found, c.found);
    EXPECT_EQ(name.inside, c.inside);
    EXPECT_EQ(name.name, c.name);
    EXPECT_EQ(name.distance, c.distance);
}

// 0x330970 is 0x10 into the entry at 0x330960, while 0x162 bytes on is already past its end and
// keeps the name with inside false. The number 0x2431a4 appears for both builds because only the
// server has a name for it. Several names of one function are joined by " / ".
INSTANTIATE_TEST_SUITE_P(
    Places, Naming,
    ::testing::Values(naming_case{0x330960, game_build::client, true, true, "matrix.position", 0},
                      naming_case{0x330970, game_build::client, true, true, "matrix.position", 0x10},
                      naming_case{0x330960 + 0x162, game_build::client, true, false, "matrix.position", 0x162},
                      naming_case{0x1000, game_build::client, false, false, "", 0},
                      naming_case{0x2431a4, game_build::server, true, true, "matrix.position", 4},
                      naming_case{0x2431a4, game_build::client, false, false, "", 0},
                      naming_case{0x5a4bf0, game_build::client, true, true,
                                  "server.setCharacterSeated / server.setCreatureSeated / server.setSeated", 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(Build, IsTheOneWhoseCodeHoldsThePlaces) {
    bf::report::build_evidence client, server, none;
    client.add(0xa40000, 900);  // the stand-in's busy work, client and server RVAs
    client.add(0xa40100, 80);
    server.add(0x838000, 900);
    server.add(0x838100, 80);
    EXPECT_EQ(client.verdict(), game_build::client);
    EXPECT_EQ(server.verdict(), game_build::server);
    EXPECT_EQ(none.verdict(), game_build::unknown);
}

// --- the command

std::wstring temp_file(const std::wstring& folder, const std::wstring& name, const std::string& bytes) {
    const std::wstring path = folder + L"\\" + name;
    // An expectation, since GoogleTest's ASSERT macros need a function that returns void. After a
    // failed write the path is still returned and the test goes on.
    EXPECT_TRUE(bf::test::write_file(path, bytes));
    return path;
}

bf::test::run_result report(const std::wstring& arguments) {
    return bf::test::run_program(bf::test::bin_path(L"longreach-report.exe"), arguments, 120000);
}

// Keeps a path with spaces as one argument. The path must not end in a backslash, which the usual
// Windows argument rules would read together with the closing quote as a literal quote.
std::wstring quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// A count as the page and the command print it: 1,234,567.
std::string with_commas(unsigned long long n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, this one included, are a multiple of
        // three. For 1234567 that is at i = 1 (6 left) and i = 4 (3 left). The test for i = 0
        // keeps 123456 from starting with a comma.
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

TEST(Command, ExitCodesAreThoseOfTheCheck) {
    const std::wstring folder = bf::test::fresh_temp_dir(L"report_command");
    const std::wstring whole = temp_file(folder, L"brinefold_mods.log", start + first_period + stop);
    // Dropping 9 characters takes off the share "(8.0 %)", the space before it and the line feed,
    // so the last line breaks off after its count.
    const std::wstring cut = temp_file(folder, L"cut.log", start + first_period.substr(0, first_period.size() - 9));
    const std::wstring missing = folder + L"\\missing.log";

    // The page beside the log by default, with the log's name.
    bf::test::run_result r = report(quoted(whole));
    EXPECT_EQ(r.exit_code, 0u) << r.output();
    std::string page = bf::test::read_file(folder + L"\\brinefold_mods.html");
    EXPECT_NE(page.find("<tr data-rva=\"a40000\">"), std::string::npos);
    ASSERT_GE(r.lines.size(), 2u) << r.output();
    EXPECT_EQ(r.lines[1], "  session 1: the client (brinefold64.exe), 10:00:00 to 10:00:31: 1 sampler period, 0 profile "
                          "summaries, shutdown result 0");

    struct command_case {
        std::wstring arguments;
        std::uint32_t exit_code;
        // Whether a page exists at out afterwards. Exit code 1 still writes one, from what could
        // be read; exit code 2 leaves none.
        bool page;
    };
    const std::wstring out = folder + L"\\page.html";
    const command_case cases[] = {
        {L"--out " + quoted(out) + L" " + quoted(cut), 1, true},                           // read in part
        {L"--old " + quoted(missing) + L" --out " + quoted(out) + L" " + quoted(whole), 1, true},  // no previous log
        {L"--out " + quoted(out) + L" " + quoted(missing), 2, false},                      // no log
        {L"--out " + quoted(out) + L" " + quoted(folder), 2, false},                       // a folder
        {L"--out " + quoted(folder + L"\\no\\such\\page.html") + L" " + quoted(whole), 2, false},
        {L"--out " + quoted(out), 2, false},
        {L"--colour " + quoted(whole), 2, false},
        {quoted(whole) + L" " + quoted(cut), 2, false},
        {L"--out", 2, false},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(bf::test::narrow(c.arguments));
        // Removes the page of the case before, which would otherwise pass for this one's. On the
        // first pass there is nothing to delete, and the result is ignored.
        DeleteFileW(out.c_str());
        r = report(c.arguments);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.output();
        EXPECT_EQ(bf::test::file_exists(out), c.page);
        if (c.exit_code == 2) {
            EXPECT_FALSE(r.errors.empty());
        }
    }
    // The page of a cut log says so.
    r = report(L"--out " + quoted(out) + L" " + quoted(cut));
    page = bf::test::read_file(out);
    EXPECT_NE(page.find("The log ends in the middle of a line"), std::string::npos);
}

// A long run's log: 100 MB of periods (20 places each, as the sampler writes them) and the odd
// refusal, cut at the end. The page keeps its size: neighbouring periods share a bar.
TEST(Command, ReadsA100MegabyteLogWhole) {
    const std::wstring folder = bf::test::fresh_temp_dir(L"report_large");
    std::string log = start;
    // One MiB more than the loop's limit: the last pass goes over 100 MiB by about a kilobyte, so
    // the text is never moved while it grows.
    log.reserve(101u << 20);
    std::size_t periods = 0;
    unsigned long long game = 0;
    for (std::int64_t t = 5; log.size() < (100u << 20); t += 5, ++periods) {
        std::vector<place_count> places;
        // Counts run from 200 down to 181, largest first, and add up to 3810 of the 10000 game
        // samples, so the listed places are only part of each period.
        for (unsigned i = 0; i < 20; ++i) places.push_back({0xa40000 + 0x10 * i, 200 - i});
        // 36000 s is 10:00:00, the clock of the start lines. At roughly 1.1 KB a period the log
        // holds about 90,000 of them, some five days, so it passes midnight several times.
        const std::string clock = bf::report::clock_text(36000 + t);
        log += period(clock, 10000, places);
        game += 10000;
        if (periods % 50 == 0) log += line(clock, "longreach: a part at cell 600 0 0 was NOT placed - beyond the cursor limit of this mod");
    }
    log += "10:00";
    const std::wstring path = folder + L"\\brinefold_mods.log";
    // 100 MB is not left behind in the temporary folder of every run.
    struct removed_at_end {
        std::wstring path;
        // Runs on every way out of the test, including the early return of a failed ASSERT, which
        // is why the object is made before the file is written.
        ~removed_at_end() { DeleteFileW(path.c_str()); }
    } log_file{path};
    ASSERT_TRUE(bf::test::write_file(path, log));
    const std::size_t log_bytes = log.size();
    log.clear();
    // Asks for the 100 MB back before the command runs; clear alone keeps the memory. The size was
    // saved above for the printout.
    log.shrink_to_fit();

    const auto began = std::chrono::steady_clock::now();
    const bf::test::run_result r = report(quoted(path));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("longreach-report on a %.0f MB log: %.1f s\n", static_cast<double>(log_bytes) / 1e6, seconds);
    EXPECT_EQ(r.exit_code, 1u) << r.output();  // the cut last line
    ASSERT_GE(r.lines.size(), 2u) << r.output();
    // The leading ": " ties the match to the number's first digit, so a longer number ending in
    // the same digits does not pass.
    EXPECT_NE(r.lines[1].find(": " + with_commas(periods) + " sampler periods, "), std::string::npos) << r.lines[1];

    const std::string page = bf::test::read_file(folder + L"\\brinefold_mods.html");
    EXPECT_LT(page.size(), 2u << 20);
    std::size_t bars = 0;
    for (std::size_t at = page.find("<g class=\"period\""); at != std::string::npos; at = page.find("<g class=\"period\"", at + 1))
        ++bars;
    EXPECT_LE(bars, bf::report::timeline_bars_most);
    // The lower bound keeps the merging from going too far: the bars must stay above half of the
    // most allowed.
    EXPECT_GT(bars, bf::report::timeline_bars_most / 2);
    EXPECT_NE(page.find("The log ends in the middle of a line"), std::string::npos);
    // The total covers every period, so sharing bars must not lose samples.
    EXPECT_NE(page.find(with_commas(game) + " samples in the game's code"), std::string::npos) << with_commas(game);
}

}  // namespace
