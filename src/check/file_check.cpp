#include "check/file_check.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "check/progress.h"
#include "game/mapping.h"
#include "game/sha256.h"

namespace bf::check {

namespace {

constexpr std::size_t hash_chunk = std::size_t{1} << 24;

struct part_count {
    std::size_t holding = 0;  // entries that match
    std::size_t inside = 0;   // entries whose place lies in the file's sections
};

part_count entries_holding(const game::mapping_part& part, const game::code_reader& code,
                           std::vector<entry_failure>* failures) {
    part_count count;
    for (std::size_t i = 0; i < part.count; ++i) {
        const game::entry_outcome outcome = game::check_entry(game::mapping_entry_at(part, i), code);
        if (outcome != game::entry_outcome::unreadable) ++count.inside;
        if (outcome == game::entry_outcome::matches) {
            ++count.holding;
        } else if (failures != nullptr) {
            failures->push_back({i, outcome});
        }
    }
    return count;
}

// The machines that players may come across, by name.
struct machine_name {
    std::uint16_t machine;
    const char* name;
};
constexpr machine_name machine_names[] = {
    {IMAGE_FILE_MACHINE_ARM64, "ARM64"},
    {IMAGE_FILE_MACHINE_I386, "32-bit x86"},
    {IMAGE_FILE_MACHINE_ARMNT, "32-bit ARM"},
    {IMAGE_FILE_MACHINE_IA64, "Itanium"},
};

}  // namespace

file_findings check_file(const std::wstring& path, const pe_file& file, progress* shown) {
    file_findings findings;
    game::sha256 hash;
    // The second half of the work that reading the file began.
    const std::uint64_t size = file.bytes.size();
    const std::string work = reading_work(size);
    for (std::size_t done = 0; done < file.bytes.size();) {
        const std::size_t n = std::min(hash_chunk, file.bytes.size() - done);
        hash.update(file.bytes.data() + done, n);
        done += n;
        if (shown != nullptr) shown->at(work, size + done, 2 * size);
    }
    findings.digest = game::sha256_hex(hash.finish());

    const game::file_digest digest{true, findings.digest};
    const game::code_reader code = file_code(file);
    findings.report = game::check_executable(path, &digest, &code);

    // Unlike the mod, the check goes on past a different digest and past the first failing entry.
    const game::mapping_part own = game::get_mapping_part(findings.report.is_server);
    const game::mapping_part other = game::get_mapping_part(!findings.report.is_server);
    const part_count own_count = entries_holding(own, code, &findings.failures);
    const part_count other_count = entries_holding(other, code, nullptr);
    findings.matched = own_count.holding;
    findings.places_inside = own_count.inside;
    findings.other_matched = other_count.holding;
    findings.other_places_inside = other_count.inside;
    findings.digest_is_other = findings.digest == other.sha256;
    return findings;
}

std::string not_the_game(const pe_file& file, const file_findings& findings) {
    if (file.machine != IMAGE_FILE_MACHINE_AMD64) {
        for (const machine_name& m : machine_names) {
            if (m.machine == file.machine) return std::string("a program for ") + m.name + ", not for x64";
        }
        char text[64];
        std::snprintf(text, sizeof text, "a program for machine 0x%04x, not for x64", file.machine);
        return text;
    }
    if ((file.characteristics & IMAGE_FILE_DLL) != 0) return "a DLL, not a program";
    if ((file.characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) == 0) return "not a finished program (no executable image)";
    // A build of the game, even another one, has its code where the mapping's places are; most of
    // them lie outside the sections of any other program.
    const std::size_t count = game::mapping_entry_count;
    if (findings.places_inside * 2 <= count && findings.other_places_inside * 2 <= count)
        return "an x64 program whose sections do not hold the game's code: only " +
               std::to_string(std::max(findings.places_inside, findings.other_places_inside)) + " of the " +
               std::to_string(count) + " places the mod checks lie in them";
    return {};
}

}  // namespace bf::check
