// Verification of the running game against the mapping.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bf::mod {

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
file_digest hash_file_sha256(const wchar_t* path);

struct signature_pattern {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> mask;  // 1 = must match, 0 = wildcard
};
std::optional<signature_pattern> parse_signature(std::string_view text);
bool match_signature(const signature_pattern& pattern, const void* address, std::size_t available);

}  // namespace bf::mod
