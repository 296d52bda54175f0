/*
 * Turns the words of a script line into values, and values back into text, for the command
 * handlers. The number parsers accept the whole text or return false, so a stray blank or letter
 * is an error. They may leave a partial number behind on failure, so a caller must test the result
 * before using the value. parse_signed strips a minus sign and leaves the digits to parse_decimal.
 */
#include <cstdio>

#include "base/text.h"
#include "driver.h"

namespace standin {

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

bool parse_hex(const std::string& text, std::uint64_t& value) {
    // The prefix is skipped only if something follows it: "0x1F" starts at index 2, while a bare
    // "0x" starts at 0 and fails at the x.
    std::size_t i = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
    // Sixteen digits just fill 64 bits, so the loop cannot overflow.
    if (i == text.size() || text.size() - i > 16) return false;
    value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        value = value * 16 + digit;
    }
    return true;
}

bool parse_decimal(const std::string& text, std::uint64_t& value) {
    // Eighteen digits stay below 2^64, so no overflow check is needed; leading zeros count towards
    // the limit.
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

bool parse_signed(const std::string& text, std::int32_t& value) {
    const bool negative = !text.empty() && text[0] == '-';
    std::uint64_t magnitude = 0;
    // The limit is the same for both signs, so the negation cannot overflow, but -2147483648 is
    // refused.
    if (!parse_decimal(negative ? text.substr(1) : text, magnitude) || magnitude > 0x7fffffffu) return false;
    value = negative ? -static_cast<std::int32_t>(magnitude) : static_cast<std::int32_t>(magnitude);
    return true;
}

std::string hex_rva(std::uint32_t rva) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", rva);
    return text;
}

std::wstring widen(const std::string& utf8) { return bf::base::to_wide(utf8); }

std::string narrow(const std::wstring& wide) { return bf::base::to_utf8(wide); }

}  // namespace standin
