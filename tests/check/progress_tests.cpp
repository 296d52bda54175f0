// The progress line of the check on a clock of the test's own: nothing for work that ends within a
// second, then a line about once a second, and the last one at 100 %; reading and hashing a file
// report through it.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/file_check.h"
#include "check/pe_file.h"
#include "check/progress.h"
#include "test_support.h"
#include "tiny_pe.h"

namespace {

using bf::check::progress;

struct shown_line {
    std::uint64_t at;  // on the test's clock
    std::string text;
    bool last;
};

// A clock that moves on by step milliseconds each time it is read, and the lines shown.
struct watch {
    std::uint64_t now = 0;
    std::uint64_t step = 0;
    std::vector<shown_line> lines;
    progress make() {
        return progress([this] { return now += step; },
                        [this](const std::string& text, bool last) { lines.push_back({now, text, last}); });
    }
};

TEST(Progress, ShowsNothingWithinASecondThenALineEachSecondAndTheLastAtTheEnd) {
    {
        SCOPED_TRACE("quick work");
        watch w;
        w.step = 100;
        progress p = w.make();
        p.begin();
        for (int i = 1; i <= 8; ++i) p.at("reading", i, 8);
        p.end();
        EXPECT_TRUE(w.lines.empty());
    }
    {
        SCOPED_TRACE("slow work");
        watch w;
        w.step = 300;
        progress p = w.make();
        p.begin();                                             // at 300
        for (int i = 1; i <= 10; ++i) p.at("reading", i, 10);  // at 600 ... 3300
        p.at("looking", 1, 4);                                 // at 3600
        p.at("looking", 2, 4);                                 // at 3900
        p.end();
        const std::vector<shown_line> expected = {{1500, "longreach-check: reading: 40%", false},
                                                  {2700, "longreach-check: reading: 80%", false},
                                                  {3900, "longreach-check: looking: 50%", false},
                                                  {3900, "longreach-check: looking: 100%", true}};
        ASSERT_EQ(w.lines.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(w.lines[i].at, expected[i].at);
            EXPECT_EQ(w.lines[i].text, expected[i].text);
            EXPECT_EQ(w.lines[i].last, expected[i].last);
        }
    }
}

std::uint8_t zero(std::uint32_t) { return 0; }

TEST(Progress, ReadingAndHashingAFileReportTheirWork) {
    // 40 MiB of raw data: the file is read and hashed in three pieces each.
    const bf::test::tiny_pe pe = bf::test::make_tiny_pe({{".text", 0x1000, 40u << 20, 40u << 20, true}}, zero);
    const std::wstring path = bf::test::fresh_temp_dir(L"progress") + L"\\game.exe";
    ASSERT_TRUE(bf::test::write_file(path, std::string(pe.bytes.begin(), pe.bytes.end())));
    watch w;
    w.step = 700;
    progress p = w.make();
    p.begin();
    const bf::check::pe_result read = bf::check::read_pe_file(path, &p);
    ASSERT_EQ(read.error, bf::check::pe_error::none) << read.text;
    const bf::check::file_findings findings = bf::check::check_file(path, read.file, &p);
    p.end();
    EXPECT_FALSE(findings.report.verified);
    // A line for each second of the work, further on each time; the last at 100 %.
    const std::string work = "longreach-check: reading and hashing the file (40 MiB): ";
    ASSERT_GE(w.lines.size(), 3u);
    int before = -1;
    for (std::size_t i = 0; i < w.lines.size(); ++i) {
        SCOPED_TRACE(w.lines[i].text);
        ASSERT_EQ(w.lines[i].text.rfind(work, 0), 0u);
        const int percent = std::stoi(w.lines[i].text.substr(work.size()));
        EXPECT_GT(percent, before);
        before = percent;
        if (i > 0 && i + 1 < w.lines.size()) {
            EXPECT_GE(w.lines[i].at - w.lines[i - 1].at, 1000u);
        }
        EXPECT_EQ(w.lines[i].last, i + 1 == w.lines.size());
    }
    EXPECT_EQ(w.lines.back().text, work + "100%");
}

}  // namespace
