// The loader's shutdown of a mod whose callback is still running in its host.
#include <gtest/gtest.h>

#include <thread>

#include "hook_fixture.h"
#include "test_support.h"

namespace {

template <typename F>
F take(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

TEST(Shutdown, ACallbackThatDoesNotReturnMakesTheShutdownReportUnsafeUnloading) {
    const std::wstring tmp = bf::test::fresh_temp_dir(L"hook_shutdown");
    SetEnvironmentVariableW(L"TMP", (tmp + L"\\").c_str());
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, L"hook_blocker_entered");
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"hook_blocker_release");
    ASSERT_TRUE(entered && release);
    const auto original = hook_test::bytes_at((void*)lr_push_sub, 16);

    HMODULE mod = LoadLibraryW(bf::test::bin_path(L"hook_blocker.dll").c_str());
    ASSERT_NE(mod, nullptr);
    auto shutdown = take<std::int32_t (*)()>(mod, "bfmod_shutdown");
    ASSERT_NE(shutdown, nullptr);
    const ULONGLONG deadline = GetTickCount64() + 10000;
    while (hook_test::code(lr_push_sub)[0] != 0xE9 && GetTickCount64() < deadline) Sleep(5);
    ASSERT_EQ(hook_test::code(lr_push_sub)[0], 0xE9) << "the mod did not hook its host";

    std::uint64_t result = 0;
    std::thread caller([&] { result = lr_push_sub(5); });
    ASSERT_EQ(WaitForSingleObject(entered, 10000), WAIT_OBJECT_0);

    EXPECT_EQ(shutdown(), 3);
    EXPECT_EQ(hook_test::bytes_at((void*)lr_push_sub, 16), original);
    SetEvent(release);
    caller.join();
    EXPECT_EQ(result, 6u);

    const std::string log = bf::test::read_file(tmp + L"\\brinefold_mods.log");
    const char* expected[] = {"hook_blocker: callback in place",
                              "WARNING: a callback is still running - unloading would be unsafe.",
                              "unloaded (1 hooks removed)"};
    std::size_t at = 0;
    for (const char* line : expected) {
        at = log.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << "\nin the log:\n" << log;
    }
    CloseHandle(entered);
    CloseHandle(release);
}

}  // namespace
