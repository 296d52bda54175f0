// Which case the findings on a file look like: the boundaries between a changed file, another
// build and the other executable of the build.
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "check/diagnosis.h"
#include "game/mapping.h"

namespace {

using bf::check::file_case;
using bf::check::file_findings;

file_findings findings(bool sha_ok, std::size_t failing, std::size_t other_matched, bool digest_is_other) {
    file_findings f;
    f.report.sha_ok = sha_ok;
    f.report.verified = sha_ok && failing == 0;
    f.matched = bf::game::mapping_entry_count - failing;
    for (std::size_t i = 0; i < failing; ++i) f.failures.push_back({i, bf::game::entry_outcome::differs});
    f.other_matched = other_matched;
    f.digest_is_other = digest_is_other;
    return f;
}

TEST(Diagnosis, TellsTheCaseFromThePatternOfFailures) {
    const std::size_t all = bf::game::mapping_entry_count;
    struct row {
        const char* what;
        file_findings findings;
        file_case expected;
    };
    const row rows[] = {
        {"the build", findings(true, 0, 0, false), file_case::the_build},
        {"the other executable's digest", findings(false, all, 0, true), file_case::other_executable},
        {"the other executable, changed", findings(false, all, all, false), file_case::other_executable},
        {"the other part nearly holds", findings(false, all, all - 1, false), file_case::updated},
        {"the digest matches, a signature fails", findings(true, 1, 0, false), file_case::mapping_wrong},
        {"only the digest differs", findings(false, 0, 0, false), file_case::modified},
        {"a few entries fail", findings(false, 3, 0, false), file_case::modified_in_places},
        {"half of the entries fail", findings(false, all / 2, 0, false), file_case::modified_in_places},
        {"more than half fail", findings(false, all / 2 + 1, 0, false), file_case::updated},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(bf::check::diagnose(r.findings), r.expected);
    }
}

}  // namespace
