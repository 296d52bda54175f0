// The settings file settings.ini in Quillon\mods\<mod> below LOCALAPPDATA.
#include "mod/settings.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "base/text.h"
#include "memory/code_lock.h"

namespace bf::mod {

namespace {

// The template's text, written through put (counted alone when it is null): [workbench], then
// each row that the template writes, its comment lines and its key with its value.
constexpr std::size_t compose_template(char* put) {
    std::size_t length = 0;
    const auto text = [&](const char* t) {
        for (; *t != '\0'; ++t) {
            if (*t == '\n') {
                if (put != nullptr) put[length] = '\r';
                ++length;
            }
            if (put != nullptr) put[length] = *t;
            ++length;
        }
    };
    const auto number = [&](std::int32_t value) {
        char digits[12] = {};
        std::size_t n = 0;
        const bool negative = value < 0;
        std::int64_t rest = negative ? -static_cast<std::int64_t>(value) : value;
        do {
            digits[n++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        if (negative) digits[n++] = '-';
        char ordered[12] = {};
        for (std::size_t i = 0; i < n; ++i) ordered[i] = digits[n - 1 - i];
        text(ordered);
    };
    text("[workbench]\n");
    for (const setting_row& row : setting_rows) {
        if (row.comment == nullptr) continue;
        text(row.comment);
        text(row.key);
        text(" = ");
        number(row.written);
        text("\n");
    }
    return length;
}

constexpr std::size_t template_length = compose_template(nullptr);
// The template as players have it (the README shows it): a change of its text changes this too.
static_assert(template_length == 735);
constexpr std::array<char, template_length + 1> template_text = [] {
    std::array<char, template_length + 1> text{};
    compose_template(text.data());
    return text;
}();

}  // namespace

const char* const settings_template = template_text.data();
const std::size_t settings_template_size = template_length;

namespace {

constexpr wchar_t section_name[] = L"workbench";
// Every key that the start reads is a row of setting_rows; any other key in the file is the
// player's mistake.
constexpr std::size_t known_key_count = std::size(setting_rows);

const std::string prefix = "longreach settings: ";
// More notes than this come from a file that is no settings file at all; the rest are counted.
constexpr std::size_t notes_shown = 20;
// A settings file is a few hundred bytes; beyond this nothing is looked at.
constexpr DWORD largest_read = 1u << 20;
// What the log shows of a key or value text at most.
constexpr std::size_t text_shown = 40;
// A misspelt key is this close to the one meant (letters added, dropped or changed).
constexpr std::size_t nearest_distance = 2;

enum class file_state { present, written, not_made };

struct settings_file {
    std::wstring path;
    file_state state = file_state::present;
    DWORD error = 0;  // of the write of the template or of the open for reading
};

settings_file prepare_settings(std::wstring_view mod_name) {
    constexpr DWORD buffer_size = 260;
    wchar_t buffer[buffer_size];
    const DWORD stored = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, buffer_size);
    // Missing, empty or too long: the folders go below the current directory.
    const std::wstring base = (stored >= 1 && stored < buffer_size) ? std::wstring(buffer, stored) : L".";

    const std::wstring root = base + L"\\Quillon";
    const std::wstring folder = root + L"\\mods\\" + std::wstring(mod_name);
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW((root + L"\\mods").c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);

    settings_file file;
    file.path = folder + L"\\settings.ini";
    if (GetFileAttributesW(file.path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // CREATE_NEW: a file that appeared meanwhile is never overwritten.
        HANDLE handle = CreateFileW(file.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(handle, settings_template, static_cast<DWORD>(settings_template_size), &written, nullptr);
            CloseHandle(handle);
            file.state = file_state::written;
        } else {
            file.state = file_state::not_made;
            file.error = GetLastError();
        }
    }
    return file;
}

// The file's bytes; false with the error when it cannot be read.
bool read_bytes(const std::wstring& path, std::string& bytes, DWORD& error) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = ERROR_DIRECTORY;
        return false;
    }
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    bytes.assign(largest_read, '\0');
    DWORD got = 0;
    const BOOL ok = ReadFile(handle, bytes.data(), largest_read, &got, nullptr);
    error = ok ? 0 : GetLastError();
    CloseHandle(handle);
    bytes.resize(ok ? got : 0);
    return ok != FALSE;
}

// Why a file cannot be made or read, in the player's words.
std::string failure_words(DWORD error) {
    switch (error) {
        case ERROR_DIRECTORY: return "it is a folder";
        case ERROR_PATH_NOT_FOUND: return "its folder cannot be made";
        case ERROR_ACCESS_DENIED: return "access denied";
        case ERROR_SHARING_VIOLATION: return "another program holds it open";
        default: return "error " + std::to_string(error);
    }
}

// The text as the system's reader takes it: UTF-16 after its byte order mark, UTF-8 otherwise.
std::wstring decoded(const std::string& bytes) {
    auto starts = [&](const char* mark, std::size_t n) { return bytes.size() >= n && bytes.compare(0, n, mark, n) == 0; };
    if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2)) {
        const bool big_endian = bytes[0] == '\xFE';
        std::wstring text;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const auto high = static_cast<unsigned char>(bytes[big_endian ? i : i + 1]);
            const auto low = static_cast<unsigned char>(bytes[big_endian ? i + 1 : i]);
            text.push_back(static_cast<wchar_t>(high << 8 | low));
        }
        return text;
    }
    return base::to_wide(starts("\xEF\xBB\xBF", 3) ? std::string_view(bytes).substr(3) : std::string_view(bytes));
}

std::wstring_view trimmed(std::wstring_view text) {
    const std::size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring_view::npos) return {};
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

std::string lowered(std::wstring_view text) {
    std::string out = base::to_utf8(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A text of the file as the log shows it.
std::string shown(std::wstring_view text) {
    if (text.size() <= text_shown) return base::to_utf8(text);
    return base::to_utf8(text.substr(0, text_shown)) + "...";
}

std::string quoted(const std::string& text) { return '"' + text + '"'; }

// Letters added, dropped or changed to make a into b.
std::size_t distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known key a misspelt one is nearest to, or null when none is near.
const char* nearest_key(const std::string& key) {
    const char* best = nullptr;
    std::size_t best_distance = nearest_distance + 1;
    for (const setting_row& known : setting_rows) {
        const std::size_t d = distance(key, known.key);
        if (d < best_distance && d < key.size()) {
            best = known.key;
            best_distance = d;
        }
    }
    return best;
}

int known_index(const std::string& key) {
    for (std::size_t i = 0; i < known_key_count; ++i) {
        if (key == setting_rows[i].key) return static_cast<int>(i);
    }
    return -1;
}

// Optional minus, at most ten digits, and a value that a signed 32-bit number holds.
enum class number_kind { plain, too_large, other };
number_kind kind_of(std::wstring_view value) {
    const std::size_t digits_at = !value.empty() && value[0] == L'-' ? 1 : 0;
    const std::wstring_view digits = value.substr(digits_at);
    if (digits.empty() || digits.find_first_not_of(L"0123456789") != std::wstring_view::npos) return number_kind::other;
    const std::size_t significant = digits.find_first_not_of(L'0');
    if (digits.size() > 10 && significant != std::wstring_view::npos && digits.size() - significant > 10)
        return number_kind::too_large;
    if (digits.size() > 10) return number_kind::other;  // leading zeros the reader may not take whole
    const long long number = std::stoll(std::wstring(digits));
    return number > (digits_at == 1 ? 2147483648LL : 2147483647LL) ? number_kind::too_large : number_kind::plain;
}

std::string numbered(unsigned line, const std::string& text) {
    return prefix + "line " + std::to_string(line) + ": " + text;
}

// What the system's reader made of a key's value that is not a plain number.
std::string read_as(const std::wstring& path, const std::string& key) {
    const std::wstring wide = base::to_wide(key);
    const auto with = [&](INT fallback) {
        const memory::loader_lock_hold cache;  // the reader's cache: see memory/code_lock.h
        return static_cast<std::int32_t>(GetPrivateProfileIntW(section_name, wide.c_str(), fallback, path.c_str()));
    };
    const std::int32_t first = with(0);
    // The reader's default came back: it took the key as missing.
    if (first != with(1)) return "it counts as missing";
    return "read as " + std::to_string(first);
}

// The lines of the file that do not give the mod a value as written, in the order of the file.
std::vector<std::string> line_notes(const std::wstring& path, const std::wstring& text) {
    std::vector<std::string> notes;
    bool in_workbench = false;    // in the first [workbench], the one the reader takes
    unsigned workbench_line = 0;  // where that one begins
    // Where a known key outside it stands, for its line; empty before the first section.
    std::string elsewhere = "before any section - only the keys under [workbench] are read";
    unsigned first_line[known_key_count] = {};

    unsigned number = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(L'\n', at);
        if (end == std::wstring::npos) end = text.size();
        std::wstring_view raw(text.data() + at, end - at);
        at = end + 1;
        ++number;
        if (!raw.empty() && raw.back() == L'\r') raw.remove_suffix(1);
        const std::wstring_view line = trimmed(raw);
        if (line.empty() || line[0] == L';') continue;

        const std::size_t close = line.find(L']');
        if (line[0] == L'[' && close != std::wstring_view::npos) {
            const std::wstring_view name = trimmed(line.substr(1, close - 1));
            const bool workbench = lowered(name) == "workbench";
            in_workbench = workbench && workbench_line == 0;
            if (in_workbench) workbench_line = number;
            elsewhere = workbench ? "in a second [workbench] (the first begins at line " + std::to_string(workbench_line) +
                                        ") - only the first one is read"
                                  : "in [" + shown(name) + "] - only the keys under [workbench] are read";
            continue;
        }
        const std::size_t equals = line.find(L'=');
        if (equals == std::wstring_view::npos) {
            notes.push_back(numbered(number, quoted(shown(line)) + " has no \"=\" - not read"));
            continue;
        }
        const std::wstring_view key_text = trimmed(line.substr(0, equals));
        std::wstring_view value = trimmed(line.substr(equals + 1));
        // The reader takes a value in quotes without them.
        if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        const std::string key = lowered(key_text);
        const int known = known_index(key);
        const std::string name = shown(key_text);
        if (known < 0) {
            const char* meant = nearest_key(key);
            notes.push_back(numbered(number, name + " is not a key of longreach - not read" +
                                                          (meant ? std::string(" (did you mean ") + meant + "?)" : "")));
        } else if (!in_workbench) {
            notes.push_back(numbered(number, name + " stands " + elsewhere));
        } else if (first_line[known] != 0) {
            notes.push_back(numbered(number, name + " is given again - only line " +
                                                          std::to_string(first_line[known]) + " is read"));
        } else {
            first_line[known] = number;
            const number_kind kind = kind_of(value);
            if (kind == number_kind::plain) continue;
            const std::string what = value.empty() ? name + " has no value"
                                     : kind == number_kind::too_large
                                         ? name + " = " + shown(value) + " does not fit in 32 bits"
                                         : name + " = " + shown(value) + " is not a plain decimal number";
            notes.push_back(numbered(number, what + " - " + read_as(path, setting_rows[known].key)));
        }
    }
    if (workbench_line == 0)
        notes.push_back(prefix + "no [workbench] section - the mod goes on as with an empty file");
    return notes;
}

}  // namespace

std::wstring settings_path(std::wstring_view mod_name) { return prepare_settings(mod_name).path; }

std::int32_t read_setting(std::wstring_view mod_name, const wchar_t* key, std::int32_t fallback) {
    const std::wstring path = settings_path(mod_name);
    const memory::loader_lock_hold cache;  // the reader's cache: see memory/code_lock.h
    return static_cast<std::int32_t>(GetPrivateProfileIntW(section_name, key, fallback, path.c_str()));
}

std::int32_t read_setting(std::wstring_view mod_name, setting key) {
    const setting_row& row = setting_rows[static_cast<std::size_t>(key)];
    return read_setting(mod_name, base::to_wide(row.key).c_str(), row.fallback);
}

std::vector<std::string> settings_notes(std::wstring_view mod_name) {
    const settings_file file = prepare_settings(mod_name);
    // The path as the player looks for it: below the current folder when LOCALAPPDATA gave none.
    const std::string path = base::to_utf8(base::full_path(file.path));
    const std::string as_empty = " - the mod goes on as with an empty file";
    switch (file.state) {
        case file_state::not_made:
            return {prefix + path + " cannot be made (" + failure_words(file.error) + ")" + as_empty};
        case file_state::written:
            return {prefix + path + " was missing - the mod wrote its template there and reads it"};
        case file_state::present:
            break;
    }
    std::string bytes;
    DWORD error = 0;
    if (!read_bytes(file.path, bytes, error)) return {prefix + path + " cannot be read (" + failure_words(error) + ")" + as_empty};

    std::vector<std::string> lines = {prefix + "read from " + path};
    const std::vector<std::string> notes = line_notes(file.path, decoded(bytes));
    for (std::size_t i = 0; i < notes.size() && i < notes_shown; ++i) lines.push_back(notes[i]);
    if (notes.size() > notes_shown)
        lines.push_back(prefix + std::to_string(notes.size() - notes_shown) +
                        " more lines that the mod does not read as written (the first " +
                        std::to_string(notes_shown) + " are above)");
    return lines;
}

}  // namespace bf::mod
