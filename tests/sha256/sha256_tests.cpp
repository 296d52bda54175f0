// SHA-256 on both compression paths: known answers, update splits, agreement of the paths.
// Portable: built for Windows (run under Wine) and natively.
#include "game/sha256.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace bf::mod {
// Test names and failure messages show the path by name.
void PrintTo(bf::game::sha256_path path, std::ostream* os) { *os << sha256_path_name(path); }
}  // namespace bf::mod

namespace {

using bf::game::sha256;
using bf::game::sha256_hex;
using bf::game::sha256_path;

// The same n and seed give the same bytes on every run, so a failure can be repeated from the
// length in its message.
std::vector<std::uint8_t> pseudo_random_bytes(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(n);
    // The + 1 keeps seed 0 from giving state 0, which the shifts and xors below could never leave.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = std::uint8_t(x >> 24);
    }
    return bytes;
}

std::string hash_in_chunks(bf::game::sha256_path path, const void* data, std::size_t n, std::size_t chunk) {
    bf::game::sha256 h(path);
    auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t done = 0; done < n; done += chunk) h.update(p + done, n - done < chunk ? n - done : chunk);
    return bf::game::sha256_hex(h.finish());
}

std::string hash(bf::game::sha256_path path, const void* data, std::size_t n) {
    bf::game::sha256 h(path);
    h.update(data, n);
    return bf::game::sha256_hex(h.finish());
}

class Sha256 : public testing::TestWithParam<bf::game::sha256_path> {
protected:
    void SetUp() override {
        if (GetParam() == bf::game::sha256_path::sha_ni && !bf::game::sha256_ni_supported())
            GTEST_SKIP() << "this CPU has no SHA extensions";
    }
};

struct known_answer {
    const char* text;
    // Long messages are stored as a short text and a count, and put together in the test.
    std::size_t repeat;  // the message is `text` this many times
    const char* digest;
};

// The FIPS 180-4 examples, then messages of "a" around the 55/56/64-byte padding boundaries
// (their digests taken from sha256sum).
const known_answer known_answers[] = {
    {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     1, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"a", 55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {"a", 56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {"a", 57, "f13b2d724659eb3bf47f2dd6af1accc87b81f09f59f2b75e5c0bed6589dfe8c6"},
    {"a", 63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
    {"a", 64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {"a", 65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
    {"a", 119, "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
    {"a", 120, "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    {"a", 128, "6836cf13bac400e9105071cd6af47084dfacad4e5e302c94bfed24e013afb73e"},
};

TEST_P(Sha256, KnownAnswersInOneUpdateAndInOddChunks) {
    for (const auto& c : known_answers) {
        std::string message;
        for (std::size_t i = 0; i < c.repeat; ++i) message += c.text;
        SCOPED_TRACE(testing::Message() << '"' << std::string(c.text).substr(0, 16) << "\" x " << c.repeat);
        EXPECT_EQ(hash(GetParam(), message.data(), message.size()), c.digest);
        // 13 shares no factor with the 64-byte block, so pieces end at changing places in it: the
        // fifth piece runs from byte 52 to 65 and crosses the first block's end.
        EXPECT_EQ(hash_in_chunks(GetParam(), message.data(), message.size(), 13), c.digest);
        // Only the message of a million bytes is longer than 997, so the others arrive here in one
        // piece. A piece of 997 bytes covers 15 whole blocks and 37 bytes more.
        EXPECT_EQ(hash_in_chunks(GetParam(), message.data(), message.size(), 997), c.digest);
    }
}

TEST_P(Sha256, EverySplitOfAMessageGivesItsDigest) {
    for (std::size_t n : {1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 191, 200}) {
        const auto message = pseudo_random_bytes(n, std::uint32_t(n));
        const std::string whole = hash(GetParam(), message.data(), n);
        for (std::size_t k = 0; k <= n; ++k) {
            bf::game::sha256 h(GetParam());
            h.update(message.data(), k);
            h.update(message.data() + k, n - k);
            ASSERT_EQ(bf::game::sha256_hex(h.finish()), whole) << "length " << n << ", split at " << k;
        }
        // Three pieces: the middle one straddles block boundaries from every offset.
        for (std::size_t k = 0; k + 70 <= n; ++k) {
            bf::game::sha256 h(GetParam());
            h.update(message.data(), k);
            h.update(message.data() + k, 70);
            h.update(message.data() + k + 70, n - k - 70);
            ASSERT_EQ(bf::game::sha256_hex(h.finish()), whole) << "length " << n << ", 70 bytes from " << k;
        }
        EXPECT_EQ(hash_in_chunks(GetParam(), message.data(), n, 1), whole) << "byte by byte, length " << n;
    }
}

TEST_P(Sha256, FinishStartsOver) {
    bf::game::sha256 h(GetParam());
    h.update("abc", 3);
    const auto first = h.finish();
    EXPECT_EQ(bf::game::sha256_hex(h.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    h.update("ab", 2);
    h.update("c", 1);
    EXPECT_EQ(h.finish(), first);
}

INSTANTIATE_TEST_SUITE_P(Paths, Sha256, testing::Values(bf::game::sha256_path::portable, bf::game::sha256_path::sha_ni),
                         [](const auto& info) {
                             return info.param == bf::game::sha256_path::portable ? "Portable" : "ShaNi";
                         });

// Random content at every length up to five blocks, so the SHA-NI word order is checked on data
// that no repeated text would expose.
TEST(Sha256Paths, PortableAndShaNiAgreeOnRandomMessages) {
    if (!bf::game::sha256_ni_supported()) GTEST_SKIP() << "this CPU has no SHA extensions";
    for (std::size_t n = 0; n <= 320; ++n) {
        const auto message = pseudo_random_bytes(n, std::uint32_t(1000 + n));
        ASSERT_EQ(hash(bf::game::sha256_path::sha_ni, message.data(), n),
                  hash(bf::game::sha256_path::portable, message.data(), n))
            << "length " << n;
    }
}

TEST(Sha256Hex, TwoLowerCaseDigitsPerByteInByteOrder) {
    bf::game::sha256::digest d{};
    d[0] = 0x0f;
    d[1] = 0xa0;
    d[31] = 0xff;
    EXPECT_EQ(bf::game::sha256_hex(d), "0fa0" + std::string(58, '0') + "ff");
}

}  // namespace
