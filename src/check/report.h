// The output of the offline check: how many signatures hold in the file, the entries that do not
// (with where their signatures occur, on request), what the mod's log would say on the file, then
// the diagnosis.
#pragma once
#include <string>
#include <vector>

#include "check/file_check.h"
#include "check/pe_file.h"

namespace bf::check {

struct check_options {
    bool all = false;   // every entry that does not hold, not only the first
    bool scan = false;  // where each listed entry's signature occurs in the file's code
};

class progress;

// shown is told how far the scan is.
std::vector<std::string> check_report(const file_findings& findings, const pe_file& file, const check_options& options,
                                      progress* shown = nullptr);

}  // namespace bf::check
