// Verification of the running game against the mapping.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patch/module.h"

namespace bf::mod {

struct verification_report {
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

bool verify_game(game_module_record& module, bool check_sha, bool check_signatures);
verification_report get_verification_report(game_module_record& module);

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
