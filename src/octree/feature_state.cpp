// The octree feature's shared state: one per process.
#include "octree/feature_state.h"

namespace bf::octree {

octree_feature_state octree_feature;

}  // namespace bf::octree
