// The loader's shutdown of a mod whose callback is still running in its host.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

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
    // A loader that unloads all the same: the module stays while its callback may still run.
    FreeLibrary(mod);
    EXPECT_EQ(GetModuleHandleW(bf::test::bin_path(L"hook_blocker.dll").c_str()), mod);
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

// Takes every free TLS index and gives them all back.
std::size_t free_tls_indexes() {
    std::vector<DWORD> taken;
    for (DWORD index = TlsAlloc(); index != TLS_OUT_OF_INDEXES; index = TlsAlloc()) taken.push_back(index);
    for (DWORD index : taken) TlsFree(index);
    return taken.size();
}

// A mod whose hook took a TLS index for the hook context gives it back when it is freed, and its
// shutdown lets the unload free it.
TEST(Shutdown, LoadsAndUnloadsOfAModWithAHookGiveTheirTlsIndexBack) {
    const std::wstring tmp = bf::test::fresh_temp_dir(L"hook_cycles");
    SetEnvironmentVariableW(L"TMP", (tmp + L"\\").c_str());
    // A copy of its own: another test may leave hook_blocker.dll itself loaded.
    const std::wstring path = tmp + L"\\hook_cycles.dll";
    ASSERT_TRUE(bf::test::copy_file(bf::test::bin_path(L"hook_blocker.dll"), path));
    const auto original = hook_test::bytes_at((void*)lr_push_sub, 16);
    std::size_t after_first = 0;
    for (int cycle = 0; cycle < 10; ++cycle) {
        SCOPED_TRACE(cycle);
        HMODULE mod = LoadLibraryW(path.c_str());
        ASSERT_NE(mod, nullptr);
        const ULONGLONG deadline = GetTickCount64() + 10000;
        while (hook_test::code(lr_push_sub)[0] != 0xE9 && GetTickCount64() < deadline) Sleep(5);
        ASSERT_EQ(hook_test::code(lr_push_sub)[0], 0xE9) << "the mod did not hook its host";
        ASSERT_EQ(take<std::int32_t (*)()>(mod, "bfmod_shutdown")(), 0);
        EXPECT_EQ(hook_test::bytes_at((void*)lr_push_sub, 16), original);
        FreeLibrary(mod);
        EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "the module stayed after its shutdown";
        if (cycle == 0) after_first = free_tls_indexes();
    }
    EXPECT_EQ(free_tls_indexes(), after_first);
}

}  // namespace
