// The console's hide settings (BF_HIDE_CONSOLE, the launcher's settings.json) and opening it.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "log/console.h"
#include "log/log.h"
#include "test_support.h"

namespace {

// Number of bytes of settings.json expected to be searched. The boundary rows below are built from
// it, so it has to change together with the reader's own limit.
constexpr std::size_t read_limit = 16383;

struct hide_case {
    // Printed when the expectation fails and turned into the test's name by case_name; googletest
    // needs those names to differ within the suite, so each row needs its own text.
    const char* what;
    std::optional<std::wstring> variable;  // BF_HIDE_CONSOLE; none: unset
    std::optional<std::string> settings;   // settings.json; none: no file
    bool hidden;
};

// A settings file whose bare true ends `shift` bytes after the end of the part that is read.
std::string key_at_limit(long shift) {
    // The entry is 18 bytes long. With shift 0 it follows 16365 blanks and true ends at byte
    // 16383, just inside the limit; with shift 1 there is one blank more, so only "tru" is left
    // inside. The closing brace lies beyond the limit in both.
    const std::string entry = "\"hideConsole\":true";
    return std::string(read_limit - entry.size() + shift, ' ') + entry + "}";
}

class HideConsole : public ::testing::TestWithParam<hide_case> {
protected:
    // Environment variables belong to the process and outlast a test, so each run starts with a
    // fresh APPDATA folder and no BF_HIDE_CONSOLE. Passing nullptr deletes the variable instead of
    // setting it to empty text.
    void SetUp() override {
        appdata = bf::test::fresh_temp_dir(L"appdata");
        SetEnvironmentVariableW(L"APPDATA", appdata.c_str());
        SetEnvironmentVariableW(L"BF_HIDE_CONSOLE", nullptr);
    }
    // The ASSERT leaves only this helper, not the calling test, which then goes on without the
    // file. The result of CreateDirectoryW needs no check of its own: without the folder the write
    // fails.
    void write_settings(const std::string& text) {
        CreateDirectoryW((appdata + L"\\QuillonModdingLauncher").c_str(), nullptr);
        ASSERT_TRUE(bf::test::write_file(settings_path(), text));
    }
    std::wstring settings_path() const { return appdata + L"\\QuillonModdingLauncher\\settings.json"; }

    std::wstring appdata;
};

TEST_P(HideConsole, FollowsTheVariableThenTheSettingsFile) {
    const hide_case& c = GetParam();
    if (c.variable) SetEnvironmentVariableW(L"BF_HIDE_CONSOLE", c.variable->c_str());
    if (c.settings) write_settings(*c.settings);
    EXPECT_EQ(bf::log::hide_console_requested(), c.hidden) << c.what;
}

// Both texts have a blank after the colon, so the rows that use them also depend on blanks being
// skipped.
const std::string settings_true = "{\"hideConsole\": true}";
const std::string settings_false = "{\"hideConsole\": false}";

// A variable that starts with 1 and has at most 7 characters decides alone; the other values leave
// the answer to the file, and without a file the console stays visible. The file is matched as
// text, not parsed as JSON: a nested key or "trueish" counts, a quoted true does not. The 12-byte
// row is one byte shorter than the quoted key, and in the last row the settings only begin at byte
// 16384.
INSTANTIATE_TEST_SUITE_P(
    Cases, HideConsole,
    ::testing::Values(
        hide_case{"nothing set", std::nullopt, std::nullopt, false},
        hide_case{"1 beats a false file", L"1", settings_false, true},
        hide_case{"1 without a file", L"1", std::nullopt, true},
        hide_case{"7 characters starting with 1", L"1abcdef", std::nullopt, true},
        hide_case{"8 characters do not fit the buffer", L"1abcdefg", std::nullopt, false},
        hide_case{"8 characters fall through to the file", L"1abcdefg", settings_true, true},
        hide_case{"0 lets the file decide (true)", L"0", settings_true, true},
        hide_case{"0 lets the file decide (false)", L"0", settings_false, false},
        hide_case{"yes lets the file decide", L"yes", settings_true, true},
        hide_case{"yes without a file", L"yes", std::nullopt, false},
        hide_case{"bare true without blanks", std::nullopt, "{\"hideConsole\":true}", true},
        hide_case{"blanks and a line break", std::nullopt, "{\r\n  \"hideConsole\" :\r\n\t true\r\n}", true},
        hide_case{"nested object", std::nullopt, "{\"ui\":{\"hideConsole\":true}}", true},
        hide_case{"what follows true is not read", std::nullopt, "{\"hideConsole\":trueish", true},
        hide_case{"false", std::nullopt, settings_false, false},
        hide_case{"quoted true", std::nullopt, "{\"hideConsole\":\"true\"}", false},
        hide_case{"the value 1", std::nullopt, "{\"hideConsole\":1}", false},
        hide_case{"capital H", std::nullopt, "{\"HideConsole\":true}", false},
        hide_case{"key without quotes", std::nullopt, "{hideConsole:true}", false},
        hide_case{"key without a colon", std::nullopt, "\"hideConsole\" true", false},
        hide_case{"fewer than four bytes after the colon", std::nullopt, "{\"hideConsole\":tru", false},
        hide_case{"first occurrence decides", std::nullopt, "{\"hideConsole\":0,\"hideConsole\":true}", false},
        hide_case{"13 bytes: the key alone", std::nullopt, "\"hideConsole\"", false},
        hide_case{"12 bytes", std::nullopt, "{\"a\":true}  ", false},
        hide_case{"empty file", std::nullopt, "", false},
        hide_case{"true ends at byte 16383", std::nullopt, key_at_limit(0), true},
        hide_case{"true ends at byte 16384", std::nullopt, key_at_limit(1), false},
        hide_case{"key after the first 16383 bytes", std::nullopt, std::string(read_limit, ' ') + settings_true,
                  false}),
    [](const ::testing::TestParamInfo<hide_case>& info) { return bf::test::case_name(info.param.what); });

// A plain TEST_F on the parameterised fixture: it runs once, after the same SetUp, and must not
// call GetParam because no parameter is set.
TEST_F(HideConsole, UnreadableOrMissingSettingsShowTheConsole) {
    // No APPDATA at all.
    SetEnvironmentVariableW(L"APPDATA", nullptr);
    EXPECT_FALSE(bf::log::hide_console_requested());
    // APPDATA without the launcher's folder.
    SetEnvironmentVariableW(L"APPDATA", appdata.c_str());
    EXPECT_FALSE(bf::log::hide_console_requested());
    // settings.json held open by someone who shares nothing.
    write_settings(settings_true);
    // Proves that the file asks for a hidden console while it can be read, so the false below can
    // only come from the held handle.
    ASSERT_TRUE(bf::log::hide_console_requested());
    HANDLE held = CreateFileW(settings_path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(bf::log::hide_console_requested());
    // The handle shares no delete access, so DeleteFileW below would fail while it is open.
    CloseHandle(held);
    // settings.json that is a folder.
    ASSERT_TRUE(DeleteFileW(settings_path().c_str()));
    ASSERT_TRUE(CreateDirectoryW(settings_path().c_str(), nullptr));
    EXPECT_FALSE(bf::log::hide_console_requested());
}

void log_to_fresh_folder(std::wstring& log_file) {
    const std::wstring tmp = bf::test::fresh_temp_dir(L"console");
    SetEnvironmentVariableW(L"TMP", (tmp + L"\\").c_str());
    log_file = tmp + L"\\brinefold_mods.log";
}

// The console state belongs to the module, so the failing open comes first, in the same test.
TEST(Console, FailsWithoutAnOutputHandleThenOpensOnceOnTheStandardOutput) {
    std::wstring log_file;
    log_to_fresh_folder(log_file);
    // Has to be set before the console is opened; the visibility check further down relies on it.
    SetEnvironmentVariableW(L"BF_HIDE_CONSOLE", L"1");
    // CONOUT$ can be opened only by a process that has a console, so this probe tells which half
    // of the test applies. The handle itself is not needed.
    HANDLE device = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    const bool console_device = device != INVALID_HANDLE_VALUE;
    if (console_device) CloseHandle(device);

    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!console_device) {  // Wine without a terminal: no console to be had without a handle
        SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
        EXPECT_FALSE(bf::log::open_console("Brinefold Mods", 14));
        EXPECT_FALSE(bf::log::open_console("Brinefold Mods", 14));  // nothing was kept
        bf::log::mod_log("file only");
        // The standard handle is shared by the whole process, and the successful open below needs
        // it back.
        SetStdHandle(STD_OUTPUT_HANDLE, out);
    }
    // With a standard output handle (the test runner's pipe) the console is in place, once.
    ASSERT_TRUE(bf::log::open_console("Brinefold Mods", 14));
    EXPECT_TRUE(bf::log::open_console("Brinefold Mods", 14));
    if (GetConsoleWindow()) {
        // The title passed above has 14 characters, so it fits this buffer with its terminating
        // null.
        wchar_t title[64] = {};
        GetConsoleTitleW(title, 64);
        EXPECT_STREQ(title, L"Brinefold Mods");
        EXPECT_FALSE(IsWindowVisible(GetConsoleWindow()));
    }
    bf::log::mod_log("after open_console");
    const std::string log = bf::test::read_file(log_file);
    // The same condition as above: "file only" was logged only where no console device was found.
    // It shows that a failed open does not stop the log file from being written.
    if (!console_device) {
        EXPECT_NE(log.find("file only\n"), std::string::npos);
    }
    EXPECT_NE(log.find("after open_console\n"), std::string::npos);
}

}  // namespace
