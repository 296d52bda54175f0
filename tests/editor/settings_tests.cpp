// The settings file: where it goes, the template written only when it is missing, and keys that
// fall back to their defaults.
#include <string>

#include <windows.h>

#include <gtest/gtest.h>

#include "mod/settings.h"
#include "test_support.h"

namespace {

using bf::mod::read_setting;
using bf::mod::settings_path;
using bf::test::file_exists;
using bf::test::fresh_temp_dir;
using bf::test::read_file;
using bf::test::write_file;

// Starts with a backslash because it is appended directly to the value of LOCALAPPDATA.
const std::wstring below = L"\\Quillon\\mods\\longreach\\settings.ini";

// LOCALAPPDATA for one test; the previous value comes back afterwards.
class local_app_data {
public:
    // A null value removes the variable for the test instead of setting it empty.
    explicit local_app_data(const wchar_t* value) {
        wchar_t buffer[1024];
        const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, 1024);
        // On success the call returns the length without the terminator, so 1 to 1023 means the
        // buffer holds the value. 0 means there is nothing to save, and a larger result is the
        // size it would have needed.
        had_ = n > 0 && n < 1024;
        if (had_) saved_.assign(buffer, n);
        SetEnvironmentVariableW(L"LOCALAPPDATA", value);
    }
    ~local_app_data() { SetEnvironmentVariableW(L"LOCALAPPDATA", had_ ? saved_.c_str() : nullptr); }

private:
    bool had_ = false;
    std::wstring saved_;
};

// Pins the template byte for byte and then reads it back, so the documented text and the values
// the mod takes from it cannot drift apart.
TEST(SettingsFile, AMissingFileGetsTheTemplateWhichGivesTheFourMainValues) {
    const std::wstring root = fresh_temp_dir(L"settings_new");
    local_app_data env(root.c_str());

    // Asking for the path also creates the folders and the template, which is why the file can be
    // read right after it.
    EXPECT_EQ(settings_path(L"longreach"), root + below);
    const std::string written = read_file(root + below);
    EXPECT_EQ(written.size(), 735u);
    // The file users read and edit: its text as documented, line by line.
    const char* const lines[] = {
        "[workbench]",
        "; cells in every direction; one cell is 0.25 m",
        "; 511 = +-127.75 m (default and the most: a second part tree of the game ends there), 0 or 255 = leave the game alone",
        "cursor_limit = 511",
        "; 1 = parts can be placed beyond 63.75 m (the vehicle's part tree is enlarged, REPORT 3.199); 0 = the game's",
        "; limit. Load the world AFTER the mod is on; vehicles built before keep the old limit.",
        "large_vehicles = 1",
        "; how far the editor camera zooms out, in metres; 500 = default, 0 or 50 = the game's 50 m",
        "zoom_max = 500",
        "; size of the game's byte streams in MiB; a vehicle bigger than that loses its last placed blocks when it is",
        "; spawned. 64 = default, 0 or 15 = the game's 15 MiB, at most 512 (REPORT 3.224)",
        "stream_mib = 64",
    };
    std::string expected;
    // Every line ends in CR LF, the last one included, and those bytes are part of the 735 counted
    // above.
    for (const char* line : lines) expected += std::string(line) + "\r\n";
    EXPECT_EQ(written, expected);

    // The fallback passed here differs from the template's value, so the expected number can only
    // have come from the file.
    EXPECT_EQ(read_setting(L"longreach", L"cursor_limit", 0), 511);
    EXPECT_EQ(read_setting(L"longreach", L"large_vehicles", 0), 1);
    EXPECT_EQ(read_setting(L"longreach", L"zoom_max", 0), 500);
    EXPECT_EQ(read_setting(L"longreach", L"stream_mib", 0), 64);
    EXPECT_EQ(read_setting(L"longreach", L"sampler", 7), 7);  // never written by the mod
}

// An empty file counts as present: it must not be filled with the template, and its keys take the
// caller's fallback.
TEST(SettingsFile, AHandEditedOrEmptyFileIsNeverChanged) {
    for (const std::string& text : {std::string("[workbench]\r\nzoom_max = 70\r\n"), std::string()}) {
        const std::wstring root = fresh_temp_dir(L"settings_edited");
        local_app_data env(root.c_str());
        // The folders are made by hand so that the file exists before the mod first asks for it.
        CreateDirectoryW((root + L"\\Quillon").c_str(), nullptr);
        CreateDirectoryW((root + L"\\Quillon\\mods").c_str(), nullptr);
        CreateDirectoryW((root + L"\\Quillon\\mods\\longreach").c_str(), nullptr);
        ASSERT_TRUE(write_file(root + below, text));

        EXPECT_EQ(read_setting(L"longreach", L"zoom_max", 500), text.empty() ? 500 : 70);
        EXPECT_EQ(read_setting(L"longreach", L"cursor_limit", 511), 511);
        EXPECT_EQ(read_setting(L"longreach", L"large_vehicles", 0), 0);  // absent: not the template's 1
        EXPECT_EQ(read_file(root + below), text);
    }
}

TEST(SettingsFile, AReadOnlyFileIsReadAsItIs) {
    const std::wstring root = fresh_temp_dir(L"settings_read_only");
    local_app_data env(root.c_str());
    settings_path(L"longreach");  // the template
    const std::string text = "[workbench]\r\ncursor_limit = 300\r\n";
    ASSERT_TRUE(write_file(root + below, text));
    // Set only after the text is in place, since the attribute would refuse the test's own write
    // as well.
    ASSERT_TRUE(SetFileAttributesW((root + below).c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_EQ(read_setting(L"longreach", L"cursor_limit", 511), 300);
    EXPECT_EQ(read_setting(L"longreach", L"zoom_max", 500), 500);
    EXPECT_EQ(read_file(root + below), text);
    // Windows does not delete read-only files, so the attribute has to go before the folder can be
    // cleared.
    SetFileAttributesW((root + below).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(SettingsFile, WithoutAUsableLocalAppDataTheFoldersGoBelowTheCurrentOne) {
    // These two lengths sit on either side of the limit: 259 characters are still accepted as the
    // base, while 260 are treated like a missing variable.
    const std::wstring too_long(260, L'x');
    const std::wstring longest(259, L'y');
    struct case_t {
        const wchar_t* name;
        const wchar_t* value;  // null: not set
        std::wstring base;     // what the path starts with
    };
    const case_t cases[] = {
        {L"missing", nullptr, L"."},
        {L"empty", L"", L"."},
        {L"260 characters", too_long.c_str(), L"."},
        {L"259 characters", longest.c_str(), longest},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(bf::test::narrow(c.name));
        // Each case gets a new current folder, so a template left by the case before cannot
        // satisfy the file check.
        const std::wstring cwd = fresh_temp_dir(L"settings_cwd");
        ASSERT_TRUE(SetCurrentDirectoryW(cwd.c_str()));
        local_app_data env(c.value);

        EXPECT_EQ(settings_path(L"longreach"), c.base + below);
        // The template shows up below the current folder only when the path falls back to it. With
        // the 259-character base nothing may be written there.
        EXPECT_EQ(file_exists(cwd + below), c.base == L".");
        if (c.base == L".") {
            // The fallback is 0, so 511 proves that the template was really written and found
            // through the relative path.
            EXPECT_EQ(read_setting(L"longreach", L"cursor_limit", 0), 511);
        }
    }
}

// When no file can be created, the caller's fallbacks apply and not the template's values.
TEST(SettingsFile, AFolderThatCannotBeMadeLeavesEveryKeyAtItsDefault) {
    const std::wstring root = fresh_temp_dir(L"settings_blocked");
    struct case_t {
        const char* name;
        std::wstring local_app_data;
    };
    // A LOCALAPPDATA that does not exist, and one whose Quillon is a file, not a folder.
    ASSERT_TRUE(write_file(root + L"\\Quillon", "not a folder"));
    // In the first case the parent of LOCALAPPDATA's folder is absent too, and the mod must not
    // build that chain itself. In the second, the file Quillon stands where a folder is needed.
    const case_t cases[] = {{"missing folder", root + L"\\gone\\deeper"}, {"blocked folder", root}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        local_app_data env(c.local_app_data.c_str());
        EXPECT_EQ(read_setting(L"longreach", L"cursor_limit", 511), 511);
        // The template would say 1 here, so 0 shows that its text is not used without a file.
        EXPECT_EQ(read_setting(L"longreach", L"large_vehicles", 0), 0);
        EXPECT_FALSE(file_exists(c.local_app_data + below));
    }
    // The blocking file must survive; replacing it with a folder would destroy something the mod
    // does not own.
    EXPECT_EQ(read_file(root + L"\\Quillon"), "not a folder");
}

}  // namespace
