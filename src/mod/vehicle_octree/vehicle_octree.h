// The large vehicle octree as a feature of the mod body: its row of the feature table. The
// octree's own parts (its wrappers, registry, install and removal) are the octree layer's
// (src/octree/); this row reads its settings and logs the status line.
#pragma once
#include <cstdint>

namespace bf::mod {

struct mod_body;

// The set-up follows the raised cursor limit: bodies built from now on take parts up to it.
bool set_up_vehicle_octree(const mod_body& body, std::int32_t large_vehicles);
void undo_vehicle_octree();
bool vehicle_octree_applied();

}  // namespace bf::mod
