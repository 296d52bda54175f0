// The report as one HTML page that needs nothing beside it: inline CSS and SVG, and a few lines of
// script that sort the places' table by a click (the table is sorted by samples without it).
#pragma once
#include <string>
#include <vector>

#include "report/model.h"

namespace bf::report {

// Bars of the sampler's time line and groups of the octree's charts: beyond these, neighbouring
// periods and summaries are added up into one, so that a long log gives a page of the same size.
inline constexpr std::size_t timeline_bars_most = 480;
inline constexpr std::size_t octree_groups_most = 40;
// Rows of the places' table and of a session's list of marks.
inline constexpr std::size_t place_rows_most = 100;
inline constexpr std::size_t mark_rows_most = 300;
// Places with a colour of their own in the charts; the others share one.
inline constexpr std::size_t coloured_places = 8;

[[nodiscard]] std::string report_page(const log_report& report);
// What the command prints: a line for each session, and one for what could not be read.
[[nodiscard]] std::vector<std::string> report_summary(const log_report& report);

}  // namespace bf::report
