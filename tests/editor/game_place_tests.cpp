// The game-place primitives that the features are built on, against game memory laid out by the
// test: what a check answers, and a patch that writes back only what is still its own.
#include <cstdint>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "game_memory.h"
#include "patch/game_place.h"

namespace {

using namespace bf::patch;
using bf::test::game_at;
using bf::test::game_memory;
using bytes = std::vector<std::uint8_t>;

// The span holds every address these tests use: 0x1000 and 0x2000 in the writable part, 0x20000
// where writes are refused.
constexpr std::uint32_t span = 0x40000;
constexpr std::uint32_t read_only_rva = 0x20000;  // a chunk whose write the system refuses
constexpr std::uint32_t place_rva = 0x1000;

// Googletest builds a new fixture for each test, so no patch or changed byte carries over. A
// failed ASSERT in SetUp also skips the test body, which keeps the tests off memory that is not
// ready.
class GamePlace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(memory.ready());
        memory.put(place_rva, game_bytes);
        memory.put(read_only_rva, game_bytes);
    }
    void* at(std::uint32_t rva) { return const_cast<std::uint8_t*>(memory.seen(rva)); }

    // Declared before game, whose initializer needs memory.base(). Members are destroyed in
    // reverse order, so game also goes first.
    game_memory memory{span, read_only_rva};
    game_at game{memory.base()};
    // The two sequences have the same length and differ in their third byte alone, so a write that
    // did nothing or stopped early would show in the comparison.
    const bytes game_bytes = {0x05, 0xFF, 0x00, 0x00, 0x00};
    const bytes mod_bytes = {0x05, 0xFF, 0x01, 0x00, 0x00};
};

TEST_F(GamePlace, ACheckTellsTheExpectedBytesFromOthersAndFromNoPlace) {
    const std::uint8_t other[] = {0x05, 0xFE, 0x00, 0x00, 0x00};
    EXPECT_EQ(check_place(place_rva, game_bytes.data(), game_bytes.size()), place_result::holds);
    EXPECT_EQ(check_place(place_rva, other, sizeof other), place_result::differs);
    EXPECT_EQ(check_bytes(nullptr, other, sizeof other), place_result::no_address);
    // Committed but without access: the address is not null, so the answer must come from the read
    // that fails.
    void* no_access = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    ASSERT_NE(no_access, nullptr);
    EXPECT_EQ(check_bytes(no_access, other, sizeof other), place_result::unreadable);
    VirtualFree(no_access, 0, MEM_RELEASE);

    // A call: E8 and a displacement from the end of the instruction.
    memory.put(0x2000, {0xE8, 0xFB, 0x0F, 0x00, 0x00});  // to 0x3000
    // The displacement 0x0FFB counts from 0x2005, the end of the five bytes: 0x2005 + 0x0FFB =
    // 0x3000. A target one byte further on already differs.
    EXPECT_EQ(check_call(at(0x2000), at(0x3000)), place_result::holds);
    EXPECT_EQ(check_call(at(0x2000), at(0x3001)), place_result::differs);
    EXPECT_EQ(check_call(at(place_rva), at(0x3000)), place_result::differs);  // no call there
    EXPECT_EQ(check_call(at(0x2000), nullptr), place_result::differs);
}

TEST_F(GamePlace, APatchWritesBackWhatItReplacedOnce) {
    code_patch patch;
    ASSERT_EQ(patch.apply(at(place_rva), mod_bytes.data(), mod_bytes.size()), place_result::holds);
    EXPECT_TRUE(patch.applied());
    EXPECT_EQ(memory.get(place_rva, 5), mod_bytes);
    EXPECT_EQ(patch.still_ours(), place_result::holds);

    EXPECT_EQ(patch.restore(), place_result::holds);
    EXPECT_EQ(memory.get(place_rva, 5), game_bytes);
    EXPECT_FALSE(patch.applied());
    EXPECT_EQ(patch.restore(), place_result::no_address);  // given up: nothing more to write
}

TEST_F(GamePlace, APlaceChangedByAnotherPartyKeepsTheirBytes) {
    code_patch patch;
    ASSERT_EQ(patch.apply(at(place_rva), mod_bytes.data(), mod_bytes.size()), place_result::holds);
    const bytes theirs = {0xE9, 0x00, 0x10, 0x00, 0x00};
    memory.put(place_rva, theirs);

    EXPECT_EQ(patch.still_ours(), place_result::differs);
    // The restore compares before it writes. On a mismatch it leaves the foreign bytes and still
    // gives the place up, so applied() is false afterwards.
    EXPECT_EQ(patch.restore(), place_result::differs);
    EXPECT_EQ(memory.get(place_rva, 5), theirs);
    EXPECT_FALSE(patch.applied());
}

TEST_F(GamePlace, ARefusedWriteRemembersNothing) {
    code_patch patch;
    EXPECT_EQ(patch.apply(at(read_only_rva), mod_bytes.data(), mod_bytes.size()), place_result::write_failed);
    EXPECT_FALSE(patch.applied());
    EXPECT_EQ(memory.get(read_only_rva, 5), game_bytes);
    // A null address gets an answer of its own, apart from a write that the system refused.
    EXPECT_EQ(patch.apply(nullptr, mod_bytes.data(), mod_bytes.size()), place_result::no_address);
    EXPECT_FALSE(patch.applied());
}

}  // namespace
