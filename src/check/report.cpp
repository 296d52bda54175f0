#include "check/report.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "check/diagnosis.h"
#include "check/progress.h"
#include "check/scan.h"
#include "game/mapping.h"
#include "base/text.h"

namespace bf::check {

namespace {

// Enough to see where a function went; the count says how many more there are.
constexpr std::size_t places_shown = 16;
// How the mod's lines begin in the log, after the time.
constexpr char log_name[] = "[longreach] ";

std::string hex(std::uint32_t rva) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", rva);
    return text;
}

const char* outcome_words(game::entry_outcome outcome) {
    switch (outcome) {
        case game::entry_outcome::matches:
            return "it matches";
        case game::entry_outcome::malformed:
            return "its signature text is malformed";
        case game::entry_outcome::unreadable:
            return "not inside the file's sections";
        case game::entry_outcome::differs:
            return "the bytes differ";
    }
    return "";
}

// One place gives "found at 1a2b (client RVA)". Twenty places give the first sixteen, then "(20
// places, client RVAs; the first 16 shown)".
std::string places_line(const std::vector<std::uint32_t>& places, bool server) {
    if (places.empty()) return "    not found in the file's code";
    const char* kind = server ? "server" : "client";
    std::string line = "    found at ";
    for (std::size_t i = 0; i < places.size() && i < places_shown; ++i) line += (i ? ", " : "") + hex(places[i]);
    if (places.size() == 1) return line + " (" + kind + " RVA)";
    line += " (" + std::to_string(places.size()) + " places, " + kind + " RVAs";
    if (places.size() > places_shown) line += "; the first " + std::to_string(places_shown) + " shown";
    return line + ")";
}

// What the mod logs on this file, line by line as in the log (without the time), and why its
// count of signatures may be smaller than the file's.
void log_lines(const game::verification_report& report, std::vector<std::string>& lines) {
    const std::string heading = "The mod's log, with the game started from this file:";
    if (report.verified) {
        lines.push_back(heading + " no NOT STARTED lines, the mod starts.");
        return;
    }
    lines.push_back(heading);
    for (const std::string& line : {std::string(game::not_started_line), game::report_file_line(report),
                                    game::report_count_line(report), game::report_reason_line(report)})
        lines.push_back("  " + std::string(log_name) + line);
    const std::string count = std::to_string(report.matched) + "/" + std::to_string(report.total);
    if (!report.sha_ok) {
        lines.push_back("  (the mod stops at the SHA-256 and checks no signature: hence " + count + ")");
    } else if (report.signatures_checked) {
        lines.push_back("  (the mod stops at the first signature that does not match: hence " + count + ")");
    }
}

}  // namespace

std::vector<std::string> check_report(const file_findings& f, const pe_file& file, const check_options& options,
                                      progress* shown) {
    const game::verification_report& report = f.report;
    const game::mapping_part part = game::get_mapping_part(report.is_server);
    std::vector<std::string> lines = {
        "Checking " + base::to_utf8(report.path) + " as " + kind_name(report.is_server) + " (by its file name).",
        "Signatures at their places in the file: " + std::to_string(f.matched) + "/" + std::to_string(part.count) +
            " match.",
    };
    const std::size_t listed = options.all ? f.failures.size() : std::min<std::size_t>(f.failures.size(), 1);
    for (std::size_t i = 0; i < listed; ++i) {
        const entry_failure& failure = f.failures[i];
        const game::server_mapping_entry& entry = game::mapping_entry_at(part, failure.index);
        lines.push_back(std::string("  ") + (options.all ? "does not match: " : "the first that does not match: ") +
                        std::string(entry.name, entry.name_length) + " at " + hex(game::entry_rva(entry.rva_size)) +
                        " (" + outcome_words(failure.outcome) + ")");
        if (!options.scan) continue;
        if (shown != nullptr) shown->at("looking for the signatures in the file's code", i, listed);
        const std::optional<game::signature_pattern> pattern =
            game::parse_signature(std::string_view(entry.signature, entry.signature_length));
        if (pattern) lines.push_back(places_line(find_signature(file, *pattern), report.is_server));
    }
    if (listed < f.failures.size())
        lines.push_back("  (--all lists all " + std::to_string(f.failures.size()) + " that do not match)");
    if (options.scan && f.failures.empty())
        lines.push_back("  --scan: every signature is at its place, so there is nothing to look for.");

    log_lines(report, lines);
    for (std::string& line : diagnosis_lines(f)) lines.push_back(std::move(line));
    return lines;
}

}  // namespace bf::check
