#include <windows.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "game/sha256.h"
#include "game/verify.h"
#include "test_support.h"

namespace {

using bf::game::file_digest;
using bf::game::hash_file_sha256;

std::string digest_of(const std::string& bytes) {
    bf::game::sha256 hash(bf::game::sha256_path::portable);
    hash.update(bytes.data(), bytes.size());
    return bf::game::sha256_hex(hash.finish());
}

std::string pattern_bytes(std::size_t length) {
    std::string bytes(length, '\0');
    // The i / 251 term keeps chunks from being alike: i * 131 alone repeats every 256 bytes, but
    // here byte 0 is 0 and byte 65536 is 5 (261 & 0xFF). A chunk skipped, repeated or swapped
    // therefore changes the input to the digest.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

class HashFile : public ::testing::Test {
protected:
    void SetUp() override { dir = bf::test::fresh_temp_dir(L"hash"); }
    std::wstring file(const std::wstring& name, const std::string& contents) {
        std::wstring path = dir + L"\\" + name;
        EXPECT_TRUE(bf::test::write_file(path, contents));
        return path;
    }
    std::wstring dir;
};

TEST_F(HashFile, DigestsFilesAroundTheChunkSize) {
    // The chunk is 65536 bytes: nothing, less, exactly one, one more and several with a tail.
    for (std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{65535}, std::size_t{65536},
                               std::size_t{65537}, std::size_t{3 * 65536 + 1000}}) {
        SCOPED_TRACE(length);
        std::string bytes = pattern_bytes(length);
        bf::game::file_digest digest = hash_file_sha256(file(L"f" + std::to_wstring(length) + L".bin", bytes).c_str());
        ASSERT_TRUE(digest.ok) << digest.text;
        EXPECT_EQ(digest.text, digest_of(bytes));
    }
    bf::game::file_digest abc = hash_file_sha256(file(L"abc.txt", "abc").c_str());
    EXPECT_EQ(abc.text, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(HashFile, ReadsAFileThatAnotherHandleHoldsOpenForWriting) {
    std::wstring path = file(L"held.bin", "held by a writer");
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    bf::game::file_digest digest = hash_file_sha256(path.c_str());
    CloseHandle(writer);
    EXPECT_TRUE(digest.ok) << digest.text;
    EXPECT_EQ(digest.text, digest_of("held by a writer"));
}

TEST_F(HashFile, NamesTheFailure) {
    bf::game::file_digest missing = hash_file_sha256((dir + L"\\missing.exe").c_str());
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, "file not readable");

    file_digest folder = hash_file_sha256(dir.c_str());
    EXPECT_FALSE(folder.ok);
    EXPECT_EQ(folder.text, "file not readable");

    // A source that opens but whose read fails: a pipe whose other end goes away unwritten.
    const std::wstring pipe = L"\\\\.\\pipe\\bf_hash_read_error_" + std::to_wstring(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                     0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    file_digest broken;
    std::thread reader([&] { broken = bf::game::hash_file_sha256(pipe.c_str()); });
    ConnectNamedPipe(server, nullptr);  // returns once the hash has opened the pipe
    DisconnectNamedPipe(server);
    reader.join();
    CloseHandle(server);
    EXPECT_FALSE(broken.ok);
    EXPECT_EQ(broken.text, "read error");
}

}  // namespace
