// Verification of the running game against the mapping: main module, client or server, SHA-256
// of the executable file, then the byte signature of every mapping entry.
#include "game/verify.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include "base/text.h"
#include "game/mapping.h"
#include "game/module.h"
#include "game/module_record.h"
#include "game/sha256.h"
#include "game/signature_pass.h"

namespace bf::game {

namespace {

constexpr DWORD path_buffer_length = 1040;
constexpr DWORD hash_chunk = 65536;

// The report of the verification that succeeded, under the lock that verify_game holds.
struct verification_state {
    std::mutex lock;
    // Its default `verified` of false doubles as the mark that nothing is cached yet.
    verification_report verified;
};

// At namespace scope, not a function-local static (see base/compat.h); destroyed, like the module
// view, only after the detach clean-up.
verification_state verification;

verification_state& state() { return verification; }

// Gives -1 for a character that is no hex digit, so callers must test the sign before combining
// two digits.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

verification_report verify_main_module(bool check_sha, bool check_signatures) {
    verification_report report;
    report.total = mapping_entry_count;

    HMODULE main = GetModuleHandleW(nullptr);
    if (main == nullptr) {
        report.reason = "main module not found";
        return report;
    }
    report.base = main;
    // The lookups know the module even when it does not match.
    set_game_module({main, game_module().translate});

    wchar_t buffer[path_buffer_length];
    // A path that does not fit returns the full buffer length, so only a smaller, nonzero length
    // is a complete path; otherwise report.path stays empty and the check below ends the run.
    DWORD length = GetModuleFileNameW(main, buffer, path_buffer_length);
    if (length != 0 && length < path_buffer_length) report.path.assign(buffer, length);
    if (report.path.empty()) {
        report.reason = "path of the main module not readable";
        return report;
    }

    // The lookups know the kind of executable before its file is read.
    set_game_module({main, names_the_server(report.path)});
    // Hashing needs report.path, so it comes before the path is moved into check_executable.
    const file_digest digest = check_sha ? hash_file_sha256(report.path.c_str()) : file_digest{};
    const code_reader memory = memory_code(main);
    verification_report checked =
        check_executable(std::move(report.path), check_sha ? &digest : nullptr, check_signatures ? &memory : nullptr);
    // check_executable builds a fresh report with a null base, so the module is entered again
    // here.
    checked.base = main;
    return checked;
}

bool names_the_server(std::wstring_view path) { return base::lower_file_name(path) == server_file_name; }

// Runs the checks in order and returns at the first failure, so a digest mismatch means no
// signature is read. The file name alone picks the mapping part that both checks use.
verification_report check_executable(std::wstring path, const file_digest* digest, const code_reader* code) {
    verification_report report;
    // Stays the count of the whole mapping when the digest fails; the signature pass narrows it to
    // the chosen part.
    report.total = mapping_entry_count;
    report.path = std::move(path);
    report.is_server = names_the_server(report.path);
    const mapping_part part = get_mapping_part(report.is_server);

    if (digest != nullptr) {
        report.sha_checked = true;
        if (!digest->ok) {
            report.reason = "SHA-256 not computable: " + digest->text;
            return report;
        }
        // The comparison is exact, and sha256_hex writes lower case, so the mapping's digest must
        // be lower case too.
        report.sha_ok = digest->text.size() == 64 && digest->text == part.sha256;
        if (!report.sha_ok) {
            report.reason = "SHA-256 does not match the mapping (running binary: " + digest->text + ")";
            return report;
        }
    } else {
        // A skipped check counts as passed; sha_checked stays false to tell the two apart.
        report.sha_ok = true;
    }

    if (code != nullptr) {
        report.signatures_checked = true;
        report.total = part.count;
        report.matched = match_signatures(part, *code);
        if (report.matched < part.count) {
            // The number matched is also the index of the first failing entry: after 5 matches,
            // entry 5, the sixth, is named.
            const server_mapping_entry& entry = mapping_entry_at(part, report.matched);
            report.reason = "signature does not match: ";
            report.reason.append(entry.name, entry.name_length);
            return report;
        }
        report.signatures_ok = report.matched == report.total;
        if (!report.signatures_ok) {
            report.reason = "not all signatures match";
            return report;
        }
    }

    report.verified = true;
    return report;
}

std::string report_file_line(const verification_report& report) { return "  File: " + base::to_utf8(report.path); }

std::string report_count_line(const verification_report& report) {
    // Two 20-digit counts and "MISMATCH" make 73 characters, so the line fits.
    char line[96];
    std::snprintf(line, sizeof line, "  SHA-256: %s, Signatures %zu/%zu", report.sha_ok ? "OK" : "MISMATCH",
                  static_cast<std::size_t>(report.matched), static_cast<std::size_t>(report.total));
    return line;
}

std::string report_reason_line(const verification_report& report) { return "  Reason: " + report.reason; }

// The lock is held through the hashing and the signature pass, so a second caller waits and then
// finds the stored report or makes its own attempt. A failed report is not stored, so the next
// call checks afresh.
verification_report verify_game(bool check_sha, bool check_signatures) {
    verification_state& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.verified.verified) return s.verified;
    verification_report report = verify_main_module(check_sha, check_signatures);
    if (report.verified) s.verified = report;
    return report;
}

file_digest hash_file_sha256(const wchar_t* path) {
    // The game keeps its own executable open, so nobody is denied anything.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {false, "file not readable"};

    std::unique_ptr<unsigned char[]> chunk(new unsigned char[hash_chunk]);
    sha256 hash;
    bool at_end = false;
    for (;;) {
        DWORD got = 0;
        // A failed read leaves at_end false, so the handle is still closed below and no digest of
        // a partial file is returned.
        if (!ReadFile(file, chunk.get(), hash_chunk, &got, nullptr)) break;
        hash.update(chunk.get(), got);
        // A short read marks the end. A file of exactly 131072 bytes takes three reads, the last
        // succeeding with 0 bytes.
        if (got < hash_chunk) {
            at_end = true;
            break;
        }
    }
    CloseHandle(file);
    if (!at_end) return {false, "read error"};
    return {true, sha256_hex(hash.finish())};
}

std::optional<signature_pattern> parse_signature(std::string_view text) {
    signature_pattern pattern;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (is_blank(c)) {
            ++i;
        } else if (c == '?') {
            i += (i + 1 < text.size() && text[i + 1] == '?') ? 2 : 1;
            pattern.bytes.push_back(0);
            pattern.mask.push_back(0);
        } else {
            // A byte needs two adjacent digits: a lone last digit fails here, and "4 8" or "4?"
            // fails at the sign test.
            if (i + 1 >= text.size()) return std::nullopt;
            int high = hex_value(c);
            int low = hex_value(text[i + 1]);
            if (high < 0 || low < 0) return std::nullopt;
            pattern.bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
            pattern.mask.push_back(1);
            i += 2;
        }
        // Keeps every pattern within the 64 bytes a code reader is asked for.
        if (pattern.bytes.size() > 64) return std::nullopt;
    }
    // An empty pattern would match at any address, since the loop in match_signature would compare
    // nothing.
    if (pattern.bytes.empty()) return std::nullopt;
    return pattern;
}

bool match_signature(const signature_pattern& pattern, const void* address, std::size_t available) {
    if (address == nullptr || available < pattern.bytes.size()) return false;
    const auto* bytes = static_cast<const unsigned char*>(address);
    for (std::size_t i = 0; i < pattern.bytes.size(); ++i) {
        // The 0 stored for a wildcard is only a placeholder; the mask keeps it from being
        // compared.
        if (pattern.mask[i] != 0 && bytes[i] != pattern.bytes[i]) return false;
    }
    return true;
}

}  // namespace bf::game
