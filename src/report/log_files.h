// The log files read from disk into a report, the previous run's log first.
#pragma once
#include <string>
#include <vector>

#include "report/model.h"

namespace bf::report {

// Each file is read in pieces, so that a log of any size takes little memory beyond what the
// report keeps; a file that cannot be read is listed in the report with the error.
[[nodiscard]] log_report read_log_files(const std::vector<std::wstring>& paths);

}  // namespace bf::report
