// The output of the offline check: the mod's own report on the file, the entries that do not
// hold (with where their signatures occur, on request), then the diagnosis.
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

std::vector<std::string> check_report(const file_findings& findings, const pe_file& file, const check_options& options);

}  // namespace bf::check
