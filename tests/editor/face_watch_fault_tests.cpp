// The face pairing watch refuses a game whose face pairing code differs: one changed byte of the
// code it relies on, or a call that goes elsewhere, leaves both passes unwrapped; and a detour that
// cannot be installed takes the other one out again.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_memory.h"
#include "mod/face_watch/face_watch.h"
#include "patch/hooks.h"
#include "session.h"

namespace {

using namespace bf::patch;
using namespace bf::mod;
using lines = std::vector<std::string>;

std::string hex(std::uint32_t rva) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", rva);
    return text;
}

struct changed_byte {
    std::uint32_t rva;
    std::uint8_t game_byte;
    std::string message;
};

// One byte of each stretch of code, at its first, middle or last byte in turn; then the low byte
// of each call's displacement that no stretch covers (the second pass's call is part of the last).
std::vector<changed_byte> cases() {
    std::vector<changed_byte> out;
    for (std::size_t i = 0; i < std::size(bf::mod::face_codes); ++i) {
        const code_place& code = face_codes[i];
        const std::size_t positions[] = {0, code.length / 2u, code.length - 1u};
        const std::size_t at = positions[i % 3];
        out.push_back({code.rva + static_cast<std::uint32_t>(at), code.bytes[at],
                       "longreach: the face pairing code at " + hex(code.rva) +
                           " is not the expected code - its watch is off."});
    }
    for (const face_call& call : face_calls) {
        if (call.at == bf::mod::face_codes[16].rva) continue;
        const std::uint32_t displacement = call.callee - (call.at + 5);
        out.push_back({call.at + 1, static_cast<std::uint8_t>(displacement),
                       "longreach: the calls of the face pairing passes are not the expected ones - their watch is "
                       "off."});
    }
    return out;
}

// The passes' first bytes, where a detour would put its jump.
std::string peek_passes() {
    return "peek " + hex(first_pass_rva) + " " + std::to_string(bf::mod::face_codes[0].length) + "\npeek " +
           hex(second_pass_rva) + " " + std::to_string(face_codes[6].length) + "\n";
}

TEST(FaceWatchChangedGame, OneDifferingByteLeavesBothPassesUnwrapped) {
    const std::vector<changed_byte> all = cases();
    ASSERT_EQ(all.size(), 17u + 4u);
    for (const changed_byte& c : all) {
        SCOPED_TRACE(hex(c.rva));
        char poke[48];
        std::snprintf(poke, sizeof poke, "poke %x %02x\n", c.rva, c.game_byte ^ 0x10);
        bf::test::session_script script;
        script.before_load = poke + peek_passes();
        script.while_loaded = peek_passes();
        const bf::test::session_output out = bf::test::run_session(script);
        ASSERT_TRUE(out.ran) << out.transcript;
        ASSERT_EQ(out.game.size(), 5u) << out.transcript;
        EXPECT_EQ(out.game[0], "poke " + hex(c.rva) + " ok");
        EXPECT_EQ(lines(out.game.begin() + 1, out.game.begin() + 3), lines(out.game.begin() + 3, out.game.end()));
        // The watch's one line, where the start sets it up.
        ASSERT_GE(out.mod.size(), 6u) << out.transcript;
        EXPECT_EQ(out.mod[4], c.message) << out.transcript;
        EXPECT_EQ(out.mod[5].rfind("longreach: the editor cursor now reaches", 0), 0u) << out.transcript;
    }
}

// The face pairing code laid into test memory, with a ret at each function that a call reaches.
void lay_out_face_code(bf::test::game_memory& memory) {
    for (const code_place& code : bf::mod::face_codes)
        memory.put(code.rva, std::vector<std::uint8_t>(code.bytes, code.bytes + code.length));
    for (const face_call& call : face_calls) {
        std::vector<std::uint8_t> bytes = {0xE8};
        const std::uint32_t displacement = call.callee - (call.at + 5);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(displacement >> (8 * i)));
        memory.put(call.at, bytes);
        if (call.callee != first_pass_rva && call.callee != second_pass_rva) memory.put(call.callee, {0xC3});
    }
}

// The second pass lies in memory that the system will not make executable: its detour fails after
// the first pass's went in, and the first one is taken out again.
TEST(FaceWatchInstall, ASecondDetourThatFailsTakesTheFirstOneOut) {
    bf::test::game_memory memory(0x960000, second_pass_rva);
    ASSERT_TRUE(memory.ready());
    lay_out_face_code(memory);
    const std::vector<std::uint8_t> first_pass = memory.get(first_pass_rva, 16);
    bf::test::game_at game(memory.base());
    bf::test::log_capture log;
    face_watch_state watch;

    EXPECT_FALSE(install_face_watch(watch));
    EXPECT_EQ(log.lines(), lines{"longreach: 48c440 could not be wrapped (target does not lie in executable memory) - "
                                 "the face pairing watch is off."});
    EXPECT_EQ(memory.get(first_pass_rva, 16), first_pass);
    EXPECT_EQ(remove_hook(const_cast<std::uint8_t*>(memory.seen(first_pass_rva))).text(),
              std::string("no hook at this location"));
    EXPECT_EQ(watch.installed[0], nullptr);
    remove_face_watch(watch);  // nothing left to remove: silent
    EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
