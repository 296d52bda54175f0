// The scenario language's commands, walked in order by the driver. A new command is one row here
// and one file with its handler.
#include "driver.h"

namespace standin {

// Ties the words of the scenario language to the handlers that carry them out. The handlers live
// in other files and no header declares them, so each is declared here and the linker joins the
// two. A changed parameter list in a handler's own file therefore shows up only as a link error.
// The table pairs words with these functions, and its length is exported beside it.
void env_command(driver_state&, const std::string&);
void load_command(driver_state&, const std::string&);
void wait_start_command(driver_state&, const std::string&);
void status_command(driver_state&, const std::string&);
void wait_command(driver_state&, const std::string&);
void wait_log_command(driver_state&, const std::string&);
void shutdown_command(driver_state&, const std::string&);
void unload_command(driver_state&, const std::string&);
void peek_command(driver_state&, const std::string&);
void poke_command(driver_state&, const std::string&);
void cursor_command(driver_state&, const std::string&);
// Each byte stream is offered what the one before it kept, so the smallest answer wins: 1 MiB
// starts as 16384 blocks of 64 bytes.
void spawn_command(driver_state&, const std::string&);
void zoom_command(driver_state&, const std::string&);
// A struct in body_operations.h has this same name; where both are visible, the type must be
// written with the word struct in front.
void body_command(driver_state&, const std::string&);
void place_command(driver_state&, const std::string&);
void replace_command(driver_state&, const std::string&);
void find_command(driver_state&, const std::string&);
void unplace_command(driver_state&, const std::string&);
void find_many_command(driver_state&, const std::string&);
void range_command(driver_state&, const std::string&);
void bounds_command(driver_state&, const std::string&);
void walk_command(driver_state&, const std::string&);
void churn_command(driver_state&, const std::string&);
void find_differs_command(driver_state&, const std::string&);
void time_command(driver_state&, const std::string&);
void repeat_command(driver_state&, const std::string&);
void time_placements_command(driver_state&, const std::string&);
void resources_command(driver_state&, const std::string&);
void busy_command(driver_state&, const std::string&);
void build_command(driver_state&, const std::string&);
void build_second_command(driver_state&, const std::string&);
void build_yielding_command(driver_state&, const std::string&);
void builds_command(driver_state&, const std::string&);
void build_lists_command(driver_state&, const std::string&);
// Every face needs a partner here, so 8 faces are accepted and 7 are refused.
void build_time_command(driver_state&, const std::string&);
// Holds the one background build until build-join clears it; a second start before that is
// refused.
void build_start_command(driver_state&, const std::string&);
void build_join_command(driver_state&, const std::string&);

// The extern declaration in driver.h gives this const array external linkage; without it the array
// would be private to this file.
const command commands[] = {
    {"env", env_command},
    {"load", load_command},
    {"wait-start", wait_start_command},
    {"status", status_command},
    {"wait", wait_command},
    {"wait-log", wait_log_command},
    {"shutdown", shutdown_command},
    {"unload", unload_command},
    {"peek", peek_command},
    {"poke", poke_command},
    {"cursor", cursor_command},
    {"spawn", spawn_command},
    {"zoom", zoom_command},
    {"body", body_command},
    {"place", place_command},
    {"replace", replace_command},
    {"find", find_command},
    {"unplace", unplace_command},
    {"find-many", find_many_command},
    {"range", range_command},
    {"bounds", bounds_command},
    {"walk", walk_command},
    {"churn", churn_command},
    {"find-differs", find_differs_command},
    {"time", time_command},
    {"repeat", repeat_command},
    {"time-placements", time_placements_command},
    {"resources", resources_command},
    {"busy", busy_command},
    {"build", build_command},
    {"build-second", build_second_command},
    {"build-yielding", build_yielding_command},
    {"builds", builds_command},
    {"build-lists", build_lists_command},
    {"build-time", build_time_command},
    {"build-start", build_start_command},
    {"build-join", build_join_command},
};
// Computed here because other files see the array without its bound and cannot apply sizeof to it.
const std::size_t command_count = sizeof commands / sizeof commands[0];

}  // namespace standin
