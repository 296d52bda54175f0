// Verification of the running game against the mapping.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bf::game {

// What a verification found. `verified` is set only when every check asked for passed.
struct [[nodiscard]] verification_report {
    bool verified = false;
    bool is_server = false;
    bool sha_checked = false;
    bool sha_ok = false;
    bool signatures_checked = false;
    bool signatures_ok = false;
    void* base = nullptr;
    std::wstring path;
    std::uint64_t matched = 0;
    std::uint64_t total = 0;
    std::string reason;
};

// One verification of the main module against the mapping, every check asked for from the
// start; it points the game module view (game/module.h) at the module, even one that does not match.
verification_report verify_main_module(bool check_sha, bool check_signatures);
// The verification the runtime and the mods ask for: verify_main_module until one succeeds, then
// that one's report for every later call.
verification_report verify_game(bool check_sha, bool check_signatures);

struct file_digest {
    bool ok = false;
    std::string text;  // the 64-character digest text, or the error text
};
// The SHA-256 digest of a whole file, read while others may have it open (the game keeps its
// executable open); ok false with the reason in text when it cannot be read. Reads the whole file:
// on a thread of the mod, never on the game's.
file_digest hash_file_sha256(const wchar_t* path);

struct code_reader;

// Whether a path names the dedicated server: its file name is "server64.exe" in any letter case.
bool names_the_server(std::wstring_view path);

// The checks of a game executable once its path is known, for the running game and the offline
// check alike: its kind from the file name, the digest of its file against that part of the
// mapping, then the signature pass over its code. A null digest skips the digest check, a null
// reader the signatures. base stays null; every reason text of these steps is made here.
verification_report check_executable(std::wstring path, const file_digest* digest, const code_reader* code);

// The lines that the start thread logs under "NOT STARTED: ..." for a report: file, digest and
// signature count, reason.
inline constexpr char not_started_line[] = "NOT STARTED: the game does not match the mapping.";
std::string report_file_line(const verification_report& report);
std::string report_count_line(const verification_report& report);
std::string report_reason_line(const verification_report& report);

struct signature_pattern {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> mask;  // 1 = must match, 0 = wildcard
};
// A pattern from its text: hexadecimal byte pairs ("48 8b c4", blanks optional) and "?" or "??"
// for a byte that may be anything; nullopt for any other text.
std::optional<signature_pattern> parse_signature(std::string_view text);
// Whether the bytes at address match the pattern; false when fewer than the pattern's bytes are
// available. It reads the bytes as they are: check first that they can be read (memory_readable).
bool match_signature(const signature_pattern& pattern, const void* address, std::size_t available);

}  // namespace bf::game
