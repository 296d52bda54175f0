// The atomic patch write: bytes inside one aligned word go in with a compare-and-swap that keeps
// whatever the rest of the word holds at that moment.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "patch/hook_engine.h"

using bf::patch::hook_engine::atomic_patch_write;

namespace {

TEST(PatchWrite, BytesInOneWordKeepConcurrentChangesToTheirNeighbours) {
    alignas(8) static std::uint64_t word = 0;
    constexpr int changes = 200000;
    std::atomic<bool> go{false};
    std::thread neighbour([&] {
        while (!go.load()) {
        }
        // Another writer counts in the word's top byte the whole time.
        for (int i = 0; i < changes; ++i)
            std::atomic_ref<std::uint64_t>(word).fetch_add(std::uint64_t{1} << 56);
    });
    const std::uint8_t patterns[2][7] = {{1, 2, 3, 4, 5, 6, 7}, {0xE9, 0x10, 0x20, 0x30, 0x40, 0x90, 0x90}};
    go = true;
    for (int i = 0; i < changes; ++i)
        bf::patch::hook_engine::atomic_patch_write(reinterpret_cast<std::uint8_t*>(&word), patterns[i & 1], 7);
    neighbour.join();
    EXPECT_EQ(word >> 56, static_cast<std::uint64_t>(changes & 0xFF)) << "a neighbour's change was lost";
    EXPECT_EQ(std::memcmp(&word, patterns[(changes - 1) & 1], 7), 0);
}

TEST(PatchWrite, BytesAcrossTwoWordsAreCopiedWhole) {
    alignas(8) std::uint8_t buffer[24] = {};
    const std::uint8_t patch[7] = {0xE9, 1, 2, 3, 4, 0x90, 0x90};
    bf::patch::hook_engine::atomic_patch_write(buffer + 5, patch, sizeof patch);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(buffer[i], i >= 5 && i < 12 ? patch[i - 5] : 0) << i;
}

}  // namespace
