/*
 * Runs the mod's own verification on a file's bytes, then goes over both mapping parts entry by
 * entry so that the diagnosis has full counts. The digest is computed once, and check_executable
 * gets it together with a reader over the same bytes, so report and counts describe the same
 * contents. The report comes first, because its is_server decides which part is the file's own.
 */
#include "check/file_check.h"

#include "game/mapping.h"
#include "game/sha256.h"

namespace bf::check {

namespace {

std::size_t entries_holding(const mod::mapping_part& part, const mod::code_reader& code,
                            std::vector<entry_failure>* failures) {
    std::size_t holding = 0;
    for (std::size_t i = 0; i < part.count; ++i) {
        const mod::entry_outcome outcome = mod::check_entry(mod::mapping_entry_at(part, i), code);
        if (outcome == mod::entry_outcome::matches) {
            ++holding;
        } else if (failures != nullptr) {
            failures->push_back({i, outcome});
        }
    }
    return holding;
}

}  // namespace

file_findings check_file(const std::wstring& path, const pe_file& file) {
    file_findings findings;
    mod::sha256 hash;
    hash.update(file.bytes.data(), file.bytes.size());
    findings.digest = mod::sha256_hex(hash.finish());

    const mod::file_digest digest{true, findings.digest};
    const mod::code_reader code = file_code(file);
    findings.report = mod::check_executable(path, &digest, &code);

    // Unlike the mod, the check goes on past a different digest and past the first failing entry.
    const mod::mapping_part own = mod::get_mapping_part(findings.report.is_server);
    const mod::mapping_part other = mod::get_mapping_part(!findings.report.is_server);
    findings.matched = entries_holding(own, code, &findings.failures);
    // Only the count matters here: failures against the other executable's table are not listed.
    findings.other_matched = entries_holding(other, code, nullptr);
    findings.digest_is_other = findings.digest == other.sha256;
    return findings;
}

}  // namespace bf::check
