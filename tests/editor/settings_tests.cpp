// The settings file: where it goes, the template written only when it is missing, keys that fall
// back to their defaults, and the lines that tell the player what the file gave.
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "mod/settings.h"
#include "scenario.h"

namespace {

using bf::mod::read_setting;
using bf::mod::settings_path;
using bf::test::file_exists;
using bf::test::fresh_temp_dir;
using bf::test::read_file;
using bf::test::write_file;

// Starts with a backslash, so it can be appended to a root folder as well as to "." for the
// current one.
const std::wstring below = L"\\Quillon\\mods\\longreach\\settings.ini";

// LOCALAPPDATA for one test; the previous value comes back afterwards.
class local_app_data {
public:
    explicit local_app_data(const wchar_t* value) {
        wchar_t buffer[1024];
        // The call returns the length without the terminator when the value fits, the size it
        // needs (1024 or more here) when it does not, and 0 for a missing or empty variable. The
        // buffer is therefore used only for 1 to 1023.
        const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, 1024);
        had_ = n > 0 && n < 1024;
        if (had_) saved_.assign(buffer, n);
        // A null value removes the variable, which is how a test gets a process without
        // LOCALAPPDATA. The environment belongs to the whole process, so the object has to live as
        // long as the calls that depend on it.
        SetEnvironmentVariableW(L"LOCALAPPDATA", value);
    }
    ~local_app_data() { SetEnvironmentVariableW(L"LOCALAPPDATA", had_ ? saved_.c_str() : nullptr); }

private:
    bool had_ = false;
    std::wstring saved_;
};

TEST(SettingsFile, AMissingFileGetsTheTemplateWhichGivesTheFourMainValues) {
    const std::wstring root = fresh_temp_dir(L"settings_new");
    local_app_data env(root.c_str());

    // Asking for the path is what creates the folders and the template: nothing else of the mod
    // has run when the file is read below.
    EXPECT_EQ(settings_path(L"longreach"), root + below);
    const std::string written = read_file(root + below);
    // The size counts bytes as stored, so each of the 12 lines adds two for its CR LF.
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
    for (const char* line : lines) expected += std::string(line) + "\r\n";
    EXPECT_EQ(written, expected);

    // The defaults passed here differ from the template's values, so 511, 1, 500 and 64 can only
    // have come from the file. For sampler it is the other way round: 7 coming back shows that the
    // key is absent.
    EXPECT_EQ(read_setting(L"longreach", L"cursor_limit", 0), 511);
    EXPECT_EQ(read_setting(L"longreach", L"large_vehicles", 0), 1);
    EXPECT_EQ(read_setting(L"longreach", L"zoom_max", 0), 500);
    EXPECT_EQ(read_setting(L"longreach", L"stream_mib", 0), 64);
    EXPECT_EQ(read_setting(L"longreach", L"sampler", 7), 7);  // never written by the mod
}

// An empty file counts as present, so it gets no template either. Both texts are compared byte for
// byte after the reads, since a read is the moment at which a missing file would be written.
TEST(SettingsFile, AHandEditedOrEmptyFileIsNeverChanged) {
    for (const std::string& text : {std::string("[workbench]\r\nzoom_max = 70\r\n"), std::string()}) {
        const std::wstring root = fresh_temp_dir(L"settings_edited");
        local_app_data env(root.c_str());
        ASSERT_TRUE(bf::test::write_settings(root, text));

        // The first text gives 70 in place of the default 500; the empty one has no such key, so
        // the default comes back.
        EXPECT_EQ(read_setting(L"longreach", L"zoom_max", 500), text.empty() ? 500 : 70);
        EXPECT_EQ(read_setting(L"longreach", L"cursor_limit", 511), 511);
        EXPECT_EQ(read_setting(L"longreach", L"large_vehicles", 0), 0);  // absent: not the template's 1
        EXPECT_EQ(read_file(root + below), text);
    }
}

TEST(SettingsFile, AReadOnlyFileIsReadAsItIs) {
    const std::wstring root = fresh_temp_dir(L"settings_read_only");
    local_app_data env(root.c_str());
    // Called for its side effect: it makes the folders, without which the write below would have
    // no place to go.
    settings_path(L"longreach");  // the template
    const std::string text = "[workbench]\r\ncursor_limit = 300\r\n";
    ASSERT_TRUE(write_file(root + below, text));
    // The attribute is set after the text is written, because Windows refuses to open a read-only
    // file for writing. 300 then proves that the file was read, and zoom_max that a key missing
    // from it still falls back.
    ASSERT_TRUE(SetFileAttributesW((root + below).c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_EQ(read_setting(L"longreach", L"cursor_limit", 511), 300);
    EXPECT_EQ(read_setting(L"longreach", L"zoom_max", 500), 500);
    EXPECT_EQ(read_file(root + below), text);
    // Windows does not delete a file that is marked read-only, so the mark comes off to let the
    // folder be cleared.
    SetFileAttributesW((root + below).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(SettingsFile, WithoutAUsableLocalAppDataTheFoldersGoBelowTheCurrentOne) {
    // The two lengths stand on either side of the limit: 259 characters and the terminator fill
    // 260 wide characters, while 260 need one more. The longer value is treated like a missing
    // one, the shorter one is used as it is.
    const std::wstring too_long(260, L'x');
    const std::wstring longest(259, L'y');
    struct case_t {
        const wchar_t* name;
        const wchar_t* value;  // null: not set
        std::wstring base;     // what the path starts with
    };
    // The value pointers borrow from the two strings above, which have to outlive this table.
    const case_t cases[] = {
        {L"missing", nullptr, L"."},
        {L"empty", L"", L"."},
        {L"260 characters", too_long.c_str(), L"."},
        {L"259 characters", longest.c_str(), longest},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(bf::test::narrow(c.name));
        // The fallback path is relative and the current folder is shared by the whole process, so
        // each case moves into a fresh folder of its own. Otherwise a file from the case before
        // could satisfy the check.
        const std::wstring cwd = fresh_temp_dir(L"settings_cwd");
        ASSERT_TRUE(SetCurrentDirectoryW(cwd.c_str()));
        local_app_data env(c.value);

        EXPECT_EQ(settings_path(L"longreach"), c.base + below);
        // For the 259-character value this expects no file: the path was built from that value, so
        // nothing may appear below the current folder.
        EXPECT_EQ(file_exists(cwd + below), c.base == L".");
        if (c.base == L".") {
            EXPECT_EQ(read_setting(L"longreach", L"cursor_limit", 0), 511);
            // The log names the file by its full path.
            EXPECT_EQ(bf::mod::settings_notes(L"longreach"),
                      std::vector<std::string>{"longreach settings: read from " + bf::test::narrow(cwd + below)});
        }
    }
}

TEST(SettingsFile, AFolderThatCannotBeMadeLeavesEveryKeyAtItsDefault) {
    const std::wstring root = fresh_temp_dir(L"settings_blocked");
    struct case_t {
        const char* name;
        std::wstring local_app_data;
    };
    // A LOCALAPPDATA that does not exist, and one whose Quillon is a file, not a folder.
    ASSERT_TRUE(write_file(root + L"\\Quillon", "not a folder"));
    // In the first case LOCALAPPDATA itself is missing, two levels deep, and the mod is expected
    // not to create it. In the second the root exists, but a file has the name that the first
    // folder needs.
    const case_t cases[] = {{"missing folder", root + L"\\gone\\deeper"}, {"blocked folder", root}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        local_app_data env(c.local_app_data.c_str());
        EXPECT_EQ(read_setting(L"longreach", L"cursor_limit", 511), 511);
        // This is the telling check: the template would give 1, so 0 shows that the default was
        // used. For cursor_limit the default and the template are both 511.
        EXPECT_EQ(read_setting(L"longreach", L"large_vehicles", 0), 0);
        EXPECT_FALSE(file_exists(c.local_app_data + below));
    }
    EXPECT_EQ(read_file(root + L"\\Quillon"), "not a folder");
}

// The settings file's folder below a LOCALAPPDATA of its own, made; the file's path.
std::wstring settings_folder(const std::wstring& root) {
    // Makes the folders but not the file: one test below creates a folder at the returned path,
    // which works only while that name is free.
    bf::test::make_settings_folder(root);
    return root + below;
}

const std::string notes = "longreach settings: ";

TEST(SettingsNotes, NameTheFileReadTheTemplateWrittenOrWhyThereIsNone) {
    {
        SCOPED_TRACE("missing, then read");
        const std::wstring root = fresh_temp_dir(L"notes_new");
        local_app_data env(root.c_str());
        const std::string path = bf::test::narrow(root + below);
        // The order of the two calls matters: the first finds no file and writes the template, so
        // the second finds one and reports a plain read.
        EXPECT_EQ(bf::mod::settings_notes(L"longreach"),
                  std::vector<std::string>{notes + path + " was missing - the mod wrote its template there and reads it"});
        EXPECT_EQ(bf::mod::settings_notes(L"longreach"), std::vector<std::string>{notes + "read from " + path});
    }
    {
        SCOPED_TRACE("a folder where the file would be");
        const std::wstring root = fresh_temp_dir(L"notes_folder");
        local_app_data env(root.c_str());
        // A folder named settings.ini takes the place of the file, so the file can neither be read
        // nor be written as a template. large_vehicles therefore stays at the default 0 below.
        ASSERT_TRUE(CreateDirectoryW(settings_folder(root).c_str(), nullptr));
        EXPECT_EQ(bf::mod::settings_notes(L"longreach"),
                  std::vector<std::string>{notes + bf::test::narrow(root + below) +
                                           " cannot be read (it is a folder) - the mod goes on as with an empty file"});
        EXPECT_EQ(read_setting(L"longreach", L"large_vehicles", 0), 0);
    }
    {
        SCOPED_TRACE("held open by another program");
        const std::wstring root = fresh_temp_dir(L"notes_held");
        local_app_data env(root.c_str());
        const std::wstring path = settings_folder(root);
        ASSERT_TRUE(write_file(path, "[workbench]\r\ncursor_limit = 300\r\n"));
        // A share mode of 0 makes further attempts to open the file fail with a sharing violation
        // until the handle is closed, even from this same process. That is how the test plays the
        // other program of the message.
        HANDLE held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_EQ(bf::mod::settings_notes(L"longreach"),
                  std::vector<std::string>{notes + bf::test::narrow(path) +
                                           " cannot be read (another program holds it open) - the mod goes on as "
                                           "with an empty file"});
        CloseHandle(held);
    }
    {
        SCOPED_TRACE("no folder can be made");
        const std::wstring root = fresh_temp_dir(L"notes_blocked");
        ASSERT_TRUE(write_file(root + L"\\Quillon", "not a folder"));
        local_app_data env(root.c_str());
        EXPECT_EQ(bf::mod::settings_notes(L"longreach"),
                  std::vector<std::string>{notes + bf::test::narrow(root + below) +
                                           " cannot be made (its folder cannot be made) - the mod goes on as with an "
                                           "empty file"});
    }
}

// The notes on a settings file of these lines (CR LF), after the line that names the file.
std::vector<std::string> notes_on(const std::string& text) {
    const std::wstring root = fresh_temp_dir(L"notes_lines");
    local_app_data env(root.c_str());
    // The checks here are EXPECT and not ASSERT, because a failing ASSERT returns without a value
    // and does not compile in a function that returns one.
    EXPECT_TRUE(write_file(settings_folder(root), text));
    std::vector<std::string> all = bf::mod::settings_notes(L"longreach");
    EXPECT_FALSE(all.empty());
    // Without this return, an empty list would make all[0] and begin() + 1 below undefined.
    if (all.empty()) return all;
    EXPECT_EQ(all[0], notes + "read from " + bf::test::narrow(root + below));
    return std::vector<std::string>(all.begin() + 1, all.end());
}

TEST(SettingsNotes, TellWhatTheReaderMadeOfEachValueThatIsNotAPlainNumber) {
    struct case_t {
        const char* value;
        const char* note;  // after "zoom_max = VALUE"; null: no note
        std::int32_t read; // what read_setting gives with the default 777
    };
    // Reading stops at the first character that does not fit: "5e2" gives 5 and "abc" gives 0,
    // while "0x100" is taken as hexadecimal, 256. Values too big keep their low 32 bits:
    // 2147483648 turns into -2147483648, and 99999999999999999999 leaves 1661992959 modulo
    // 4294967296. The smallest value is written as -2147483647 - 1 because 2147483648 does not fit
    // in an int before the minus is applied.
    const case_t cases[] = {
        {"700", nullptr, 700},
        {"-2147483648", nullptr, -2147483647 - 1},
        {"2147483647", nullptr, 2147483647},
        {"0000000700", nullptr, 700},
        {"\"700\"", nullptr, 700},  // the reader takes the quotes away
        {"5e2", " is not a plain decimal number - read as 5", 5},
        {"abc", " is not a plain decimal number - read as 0", 0},
        {"+700", " is not a plain decimal number - read as 700", 700},
        {"700 ; metres", " is not a plain decimal number - read as 700", 700},
        {"0x100", " is not a plain decimal number - read as 256", 256},
        {"2147483648", " does not fit in 32 bits - read as -2147483648", -2147483647 - 1},
        {"99999999999999999999", " does not fit in 32 bits - read as 1661992959", 1661992959},
        {"00000000000000000000000000000000000700", " is not a plain decimal number - read as 0", 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.value);
        const std::wstring root = fresh_temp_dir(L"notes_value");
        local_app_data env(root.c_str());
        ASSERT_TRUE(write_file(settings_folder(root), std::string("[workbench]\r\nzoom_max = ") + c.value + "\r\n"));
        std::vector<std::string> expected = {notes + "read from " + bf::test::narrow(root + below)};
        if (c.note != nullptr) expected.push_back(notes + "line 2: zoom_max = " + c.value + c.note);
        EXPECT_EQ(bf::mod::settings_notes(L"longreach"), expected);
        // Ties the note to the reader: the number it names must be the one read_setting gives. No
        // row expects 777, so that result would mean the key was taken as missing.
        EXPECT_EQ(read_setting(L"longreach", L"zoom_max", 777), c.read);
    }
    // An empty value is no value: the key takes its default.
    EXPECT_EQ(notes_on("[workbench]\r\nzoom_max =\r\nstream_mib = \"\"\r\n"),
              (std::vector<std::string>{notes + "line 2: zoom_max has no value - it counts as missing",
                                        notes + "line 3: stream_mib has no value - it counts as missing"}));
}

TEST(SettingsNotes, NameEveryLineWhoseKeyIsNotReadInTheEncodingsTheReaderTakes) {
    const std::string text =
        "; a comment\r\n"
        "large_vehicles = 1\r\n"
        "[ WorkBench ]\r\n"
        "Cursor_Limit = 300\r\n"
        "cursorlimit = 400\r\n"
        "stream_mb = 100\r\n"
        "colour = red\r\n"
        "zoom_max = 600\r\n"
        "  zoom_max = 700\r\n"
        "sampler\r\n"
        "[general]\r\n"
        "profile = 1\r\n"
        "[workbench]\r\n"
        "loop_find = 1\r\n";
    const std::vector<std::string> expected = {
        notes + "line 2: large_vehicles stands before any section - only the keys under [workbench] are read",
        notes + "line 5: cursorlimit is not a key of longreach - not read (did you mean cursor_limit?)",
        notes + "line 6: stream_mb is not a key of longreach - not read (did you mean stream_mib?)",
        notes + "line 7: colour is not a key of longreach - not read",
        notes + "line 9: zoom_max is given again - only line 8 is read",
        notes + "line 10: \"sampler\" has no \"=\" - not read",
        notes + "line 12: profile stands in [general] - only the keys under [workbench] are read",
        notes + "line 14: loop_find stands in a second [workbench] (the first begins at line 3) - only the first one "
                "is read",
    };
    // Puts the byte order mark first and widens each character with a zero byte: "[" becomes 5B
    // 00, or 00 5B in big-endian order. This holds for ASCII text, which is what the sample has.
    auto utf16 = [&](bool big_endian) {
        std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : text) bytes += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
        return bytes;
    };
    const std::pair<const char*, std::string> encodings[] = {
        {"plain", text}, {"UTF-8 with its mark", "\xEF\xBB\xBF" + text}, {"UTF-16", utf16(false)},
        {"UTF-16 big-endian", utf16(true)}, {"line feeds alone", [&] {
             std::string lf;
             for (char c : text) if (c != '\r') lf += c;
             return lf;
         }()}};
    // The same notes with the same line numbers are expected from each encoding, so neither a mark
    // at the start nor a missing CR may shift the count or spoil the first line.
    for (const auto& [name, bytes] : encodings) {
        SCOPED_TRACE(name);
        const std::wstring root = fresh_temp_dir(L"notes_keys");
        local_app_data env(root.c_str());
        ASSERT_TRUE(write_file(settings_folder(root), bytes));
        std::vector<std::string> got = bf::mod::settings_notes(L"longreach");
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), expected);
        // What the notes say is what the reader does: the first of each key under the first [workbench].
        EXPECT_EQ(read_setting(L"longreach", L"cursor_limit", 0), 300);
        EXPECT_EQ(read_setting(L"longreach", L"zoom_max", 0), 600);
        // Each of these keys was passed over for a different reason: before any section, misspelt
        // as stream_mb, without "=", in another section, in the second [workbench]. The default
        // 777 has to come back for them.
        for (const wchar_t* key : {L"large_vehicles", L"stream_mib", L"sampler", L"profile", L"loop_find"})
            EXPECT_EQ(read_setting(L"longreach", key, 777), 777) << bf::test::narrow(key);
    }
    EXPECT_EQ(notes_on("; nothing but a comment\r\n"),
              std::vector<std::string>{notes + "no [workbench] section - the mod goes on as with an empty file"});
}

TEST(SettingsNotes, AFileThatIsNoSettingsFileGivesTwentyNotesAndACount) {
    std::string text = "[workbench]\r\n";
    for (int i = 0; i < 50; ++i) text += "key" + std::to_string(i) + " = " + std::to_string(i) + "\r\n";
    const std::vector<std::string> got = notes_on(text);
    ASSERT_EQ(got.size(), 21u);
    EXPECT_EQ(got[19], notes + "line 21: key19 is not a key of longreach - not read");
    EXPECT_EQ(got[20], notes + "30 more lines that the mod does not read as written (the first 20 are above)");
}

}  // namespace
