// The timing profile's call-site table fills from here; until the profile exists a sample is
// not kept.
#include "octree/find_sampling.h"

namespace bf::mod {

void sample_find_call(const void*, const std::int32_t*, std::int32_t, const void*) {}

}  // namespace bf::mod
