// The log of this test program, sent into a fresh folder for one test; its lines read back.
#pragma once
#include <string>
#include <vector>

namespace bf::test {

class sampler_log {
public:
    sampler_log();
    // The messages logged since, without the time stamp and the "[longreach] " name.
    std::vector<std::string> lines() const;
};

}  // namespace bf::test
