// The log writer in this process: line format, the temp-folder rules and files it cannot open.
#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <string>

#include "log/log.h"
#include "log/log_writer.h"
#include "test_support.h"

namespace {

using bf::test::narrow;

// Each test gets its own temporary folder as TMP (and TEMP), so its log starts empty.
class LogWriter : public ::testing::Test {
protected:
    // The log name is state of the module and survives from one test to the next, so it is cleared
    // here; otherwise a name set by an earlier test would appear in brackets in the expected
    // lines.
    void SetUp() override {
        root = bf::test::fresh_temp_dir(L"log");
        SetEnvironmentVariableW(L"TMP", (root + L"\\").c_str());
        SetEnvironmentVariableW(L"TEMP", (root + L"\\").c_str());
        log_file = root + L"\\brinefold_mods.log";
        bf::log::set_log_name("", 0);
    }
    std::string log_text() const { return bf::test::read_file(log_file); }

    std::wstring root;
    std::wstring log_file;
};

// Time stamps at line starts become "TT:TT:TT " so that whole files can be compared.
std::string without_stamps(const std::string& text) {
    // The first group keeps the line feed before a stamp, and $1 puts it back: "12:34:56 now"
    // becomes "TT:TT:TT now". A line without a well-formed stamp stays as it is, so a missing
    // stamp still fails the comparison. The hour pattern would accept 29; the range is checked in
    // StampIsTheLocalTime.
    static const std::regex stamp("(^|\n)[0-2][0-9]:[0-5][0-9]:[0-5][0-9] ");
    return std::regex_replace(text, stamp, "$1TT:TT:TT ");
}

TEST_F(LogWriter, LinesHaveTheStampTheNameAndExactlyTheMessage) {
    bf::log::mod_log("before the name %d", 5);
    bf::log::set_log_name("longreach", 9);
    bf::log::mod_log("unloaded (%zu hooks removed)", static_cast<std::size_t>(3));
    // Text passed as an argument must not be formatted a second time, so its %d has to come out
    // unchanged.
    bf::log::mod_log("%s", "100%d literal");
    bf::log::mod_log("game at 0x%llx", 0x140000000ull);
    // One call gets one stamp, so the part after the inner line feed starts without one.
    bf::log::mod_log("first\nsecond");
    // mod_log still adds its own line feed, which leaves an empty line in the file.
    bf::log::mod_log("ends with its own line feed\n");
    bf::log::mod_log("caf\xc3\xa9 \xff raw");
    // The length counts, not the terminating null: 1 of "xy" gives [x].
    bf::log::set_log_name("xy", 1);
    bf::log::mod_log("short name");
    EXPECT_EQ(without_stamps(log_text()),
              "TT:TT:TT before the name 5\n"
              "TT:TT:TT [longreach] unloaded (3 hooks removed)\n"
              "TT:TT:TT [longreach] 100%d literal\n"
              "TT:TT:TT [longreach] game at 0x140000000\n"
              "TT:TT:TT [longreach] first\nsecond\n"
              "TT:TT:TT [longreach] ends with its own line feed\n\n"
              "TT:TT:TT [longreach] caf\xc3\xa9 \xff raw\n"
              "TT:TT:TT [x] short name\n");
}

TEST_F(LogWriter, StampIsTheLocalTime) {
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    bf::log::mod_log("now");
    GetLocalTime(&after);
    std::string text = log_text();
    ASSERT_GE(text.size(), 9u);
    unsigned h = 0, m = 0, s = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "%2u:%2u:%2u ", &h, &m, &s), 3);
    // Seconds since midnight, so that the times compare as single numbers: 01:02:03 gives 3723.
    const unsigned got = h * 3600 + m * 60 + s;
    const unsigned lo = before.wHour * 3600u + before.wMinute * 60u + before.wSecond;
    const unsigned hi = after.wHour * 3600u + after.wMinute * 60u + after.wSecond;
    EXPECT_LT(h, 24u);
    EXPECT_LT(m, 60u);
    EXPECT_LT(s, 60u);
    // Between the two readings of the clock; across midnight the span wraps past 23:59:59.
    if (lo <= hi) {
        EXPECT_TRUE(got >= lo && got <= hi) << text.substr(0, 9);
    } else {
        // With readings of 23:59:59 (86399) and 00:00:01 (1), a stamp of 00:00:00 gives 0 and
        // passes by the second condition.
        EXPECT_TRUE(got >= lo || got <= hi) << text.substr(0, 9);
    }
}

TEST_F(LogWriter, LongMessagesAreWrittenWhole) {
    // The angle brackets in the format mark both ends, so a cut message would lack its closing
    // one.
    const std::string big(20000, 'q');
    bf::log::mod_log("<%s>", big.c_str());
    EXPECT_EQ(without_stamps(log_text()), "TT:TT:TT <" + big + ">\n");
}

TEST_F(LogWriter, NullFormatWritesNothing) {
    // The null format must not leave even a stamp behind: the expected text holds just the one
    // from the next call. That call also shows that log_line, unlike mod_log, adds no line feed.
    bf::log::log_line(nullptr);
    bf::log::log_line("%s", "no line feed is added here");
    EXPECT_EQ(without_stamps(log_text()), "TT:TT:TT no line feed is added here");
}

TEST_F(LogWriter, PathIsTheTempFolderAndTheLogName) {
    EXPECT_EQ(bf::log::log_path(), narrow(root) + "\\brinefold_mods.log");
}

TEST_F(LogWriter, MissingTempFolderLosesTheLinesSilently) {
    const std::wstring missing = root + L"\\missing\\";
    SetEnvironmentVariableW(L"TMP", missing.c_str());
    bf::log::mod_log("lost");
    EXPECT_FALSE(bf::test::file_exists(missing));
    EXPECT_FALSE(bf::test::file_exists(missing + L"brinefold_mods.log"));
    // The next line must reach the new folder, so the path may not be remembered from the failed
    // attempt.
    SetEnvironmentVariableW(L"TMP", (root + L"\\").c_str());
    bf::log::mod_log("kept");
    EXPECT_EQ(without_stamps(log_text()), "TT:TT:TT kept\n");
}

TEST_F(LogWriter, TempPathOfTooManyCharactersFallsBackToTheCurrentFolder) {
    // 604 characters, well over MAX_PATH (260).
    const std::wstring too_long = L"C:\\" + std::wstring(600, L'd') + L"\\";
    SetEnvironmentVariableW(L"TMP", too_long.c_str());
    SetEnvironmentVariableW(L"TEMP", too_long.c_str());
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    // The fallback path is relative, so the current folder is moved to root, where log_text looks.
    // It is shared by the whole process and is put back below; the check in between is an EXPECT,
    // which does not leave the test before that.
    ASSERT_TRUE(SetCurrentDirectoryW(root.c_str()));
    EXPECT_EQ(bf::log::log_path(), ".\\brinefold_mods.log");
    bf::log::mod_log("in the current folder");
    SetCurrentDirectoryW(previous);
    EXPECT_EQ(without_stamps(log_text()), "TT:TT:TT in the current folder\n");
}

TEST_F(LogWriter, FileHeldWithoutWriteSharingLosesOnlyThatLine) {
    bf::log::mod_log("before");
    // Others may still read the file, but opening it for writing is refused. This open would
    // itself fail if the writer had kept a write handle after "before", so it also shows that the
    // file is closed between lines.
    HANDLE held = CreateFileW(log_file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    bf::log::mod_log("while held");
    CloseHandle(held);
    bf::log::mod_log("after");
    EXPECT_EQ(without_stamps(log_text()), "TT:TT:TT before\nTT:TT:TT after\n");
}

TEST_F(LogWriter, NoRotationInAnotherHost) {
    // This test program is no game executable: the log is only appended to.
    bf::test::write_file(log_file, "earlier run\n");
    bf::log::mod_log("this run");
    // The earlier line has to stay in the same file, ahead of the new one. It carries no stamp, so
    // without_stamps leaves it unchanged.
    EXPECT_FALSE(bf::test::file_exists(root + L"\\brinefold_mods.old.log"));
    EXPECT_EQ(without_stamps(log_text()), "earlier run\nTT:TT:TT this run\n");
}

}  // namespace
