// Lines of longreach's log that the octree sessions share: the start with the default settings,
// the octree's lines with a cursor limit of 511, and the stop.
#pragma once
#include <string>
#include <vector>

namespace octree_test {

using lines = std::vector<std::string>;

inline lines operator+(lines a, const lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The zoom, the streams, the face pairing watch and the cursor limit as the defaults set them up.
inline const lines template_start = {
    "longreach: the editor camera zooms out to 500 m (the game: 50 m).",
    "longreach status: editor zoom raised",
    "longreach: the game's byte streams hold 64 MiB instead of 15 (14 places) - big vehicles keep their last placed "
    "blocks (REPORT 3.224)",
    "longreach status: vehicle stream raised",
    "longreach: a face of a vehicle build that finds no partner is left out instead of hanging the spawn (REPORT "
    "3.268)",
    "longreach: the editor cursor now reaches 511 cells (+-127.75 m) instead of 255 (+-63.75 m), 1023 x 1023 cells",
    "longreach: the edit area of the tile still has to be that big - the game refuses to load a vehicle that does "
    "not fit into it (mods\\rvx\\build.js --scale)",
};
inline const std::string enlarged_511 =
    "longreach: vehicle bodies built from now on have an octree of 512 cells per octant (the game: 256); parts up to "
    "+-511 cells. Bodies that already existed keep 256 - reload the world. EXPERIMENTAL (REPORT 3.199).";
inline const std::string status_enlarged =
    "longreach status: cursor limit 511 cells (+-127.8 m), vehicle octree enlarged (EXPERIMENTAL)";
inline const std::string status_not_enlarged = "longreach status: cursor limit 511 cells (+-127.8 m), vehicle octree "
                                               "NOT enlarged (parts beyond +-255 cells are refused)";
inline const std::string cursor_back = "longreach: the cursor limit is back to 255 cells";

inline std::string still_large(int count) {
    return "longreach: " + std::to_string(count) +
           " vehicle bodies still have the large octree - the game treats them as 256 now; leave the world before "
           "you go on.";
}

}  // namespace octree_test
