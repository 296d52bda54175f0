// The loader's shutdown of a mod whose callback is still running in its host.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "hook_fixture.h"
#include "test_support.h"

namespace {

// The cast goes by way of void* because compilers may warn about a direct cast between unrelated
// function pointer types. The result is null when the module exports no such name, and nothing
// checks that F matches the real signature.
template <typename F>
F take(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

TEST(Shutdown, ACallbackThatDoesNotReturnMakesTheShutdownReportUnsafeUnloading) {
    const std::wstring tmp = bf::test::fresh_temp_dir(L"hook_shutdown");
    // TMP has to change before the mod is loaded, so that the lines it logs from its start on land
    // in the file read at the end.
    SetEnvironmentVariableW(L"TMP", (tmp + L"\\").c_str());
    // Manual-reset events, unset at first: a signal stays on even if it comes before the wait for
    // it. They are named because nothing here hands the handles to the mod.
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, L"hook_blocker_entered");
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"hook_blocker_release");
    ASSERT_TRUE(entered && release);
    // Taken before the load, since the mod patches these bytes.
    const auto original = hook_test::bytes_at((void*)lr_push_sub, 16);

    HMODULE mod = LoadLibraryW(bf::test::bin_path(L"hook_blocker.dll").c_str());
    ASSERT_NE(mod, nullptr);
    auto shutdown = take<std::int32_t (*)()>(mod, "bfmod_shutdown");
    ASSERT_NE(shutdown, nullptr);
    // The hook need not be in place when LoadLibraryW returns, so the entry is polled for 0xE9,
    // the opcode of a near jump, for at most ten seconds.
    const ULONGLONG deadline = GetTickCount64() + 10000;
    while (hook_test::code(lr_push_sub)[0] != 0xE9 && GetTickCount64() < deadline) Sleep(5);
    ASSERT_EQ(hook_test::code(lr_push_sub)[0], 0xE9) << "the mod did not hook its host";

    std::uint64_t result = 0;
    // The hooked call blocks until release is set, so it needs a thread of its own. Waiting for
    // entered makes sure that the callback is running when shutdown is called.
    std::thread caller([&] { result = lr_push_sub(5); });
    ASSERT_EQ(WaitForSingleObject(entered, 10000), WAIT_OBJECT_0);

    // 3 is the answer while a callback runs; the cycle tests below get 0. The hook itself is
    // removed in both cases, as the restored bytes show.
    EXPECT_EQ(shutdown(), 3);
    EXPECT_EQ(hook_test::bytes_at((void*)lr_push_sub, 16), original);
    // A loader that unloads all the same: the module stays while its callback may still run.
    FreeLibrary(mod);
    // The handle is still found after FreeLibrary, so another reference must be holding the
    // module.
    EXPECT_EQ(GetModuleHandleW(bf::test::bin_path(L"hook_blocker.dll").c_str()), mod);
    SetEvent(release);
    // The blocked call has to find its way back although its hook is already gone, and still give
    // 6 for 5.
    caller.join();
    EXPECT_EQ(result, 6u);

    const std::string log = bf::test::read_file(tmp + L"\\brinefold_mods.log");
    const char* expected[] = {"hook_blocker: callback in place",
                              "WARNING: a callback is still running - unloading would be unsafe.",
                              "unloaded (1 hooks removed)"};
    // Each search starts where the last line was found, so the order counts too. After a miss at
    // is npos, and the searches that follow miss as well.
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

// A mod with a hook keeps its per-thread variables (the hook context among them) in its module's
// TLS block, whose index the system takes at each load: the mod gives every index back when it is
// freed, and its shutdown lets the unload free it.
TEST(Shutdown, LoadsAndUnloadsOfAModWithAHookGiveTheirTlsIndexBack) {
    const std::wstring tmp = bf::test::fresh_temp_dir(L"hook_cycles");
    SetEnvironmentVariableW(L"TMP", (tmp + L"\\").c_str());
    // A copy of its own: another test may leave hook_blocker.dll itself loaded.
    const std::wstring path = tmp + L"\\hook_cycles.dll";
    ASSERT_TRUE(bf::test::copy_file(bf::test::bin_path(L"hook_blocker.dll"), path));
    const auto original = hook_test::bytes_at((void*)lr_push_sub, 16);
    // Counted after the first cycle, so that an index taken once for the whole process does no
    // harm. If each load kept one, the nine cycles that follow would lower the count by 9.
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

using target_function = std::uint64_t (*)(std::uint64_t);

// The twelve functions of this host that twelve_detours.dll wraps; lr_target_N returns x + N.
struct host_targets {
    target_function f[12];
    std::vector<std::uint8_t> original[12];
    bool all_patched() const {
        for (target_function t : f)
            if (hook_test::code(t)[0] != 0xE9) return false;
        return true;
    }
    // Compares all 16 saved bytes, so an entry that is only partly put back does not count as
    // restored.
    bool all_restored() const {
        for (int i = 0; i < 12; ++i)
            if (hook_test::bytes_at((void*)f[i], 16) != original[i]) return false;
        return true;
    }
};

TEST(Shutdown, LoadShutdownUnloadCyclesOfAModWithTwelveDetoursGiveTheirHookPagesBack) {
    const std::wstring tmp = bf::test::fresh_temp_dir(L"hook_cycles");
    SetEnvironmentVariableW(L"TMP", (tmp + L"\\").c_str());
    host_targets host{};
    for (int i = 0; i < 12; ++i) {
        const std::string name = "lr_target_" + std::to_string(i);
        // GetModuleHandleW(nullptr) is the running program, which therefore has to export
        // lr_target_0 to lr_target_11.
        host.f[i] = take<target_function>(GetModuleHandleW(nullptr), name.c_str());
        ASSERT_NE(host.f[i], nullptr) << name;
        host.original[i] = hook_test::bytes_at((void*)host.f[i], 16);
    }
    const std::wstring mod_path = bf::test::bin_path(L"twelve_detours.dll");
    const std::size_t before = hook_test::committed_hook_pages();
    std::size_t after_one = 0;

    constexpr int cycles = 200;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        HMODULE mod = LoadLibraryW(mod_path.c_str());
        ASSERT_NE(mod, nullptr);
        auto shutdown = take<std::int32_t (*)()>(mod, "bfmod_shutdown");
        ASSERT_NE(shutdown, nullptr);
        // Waits for all twelve, as one patched entry says nothing about the others.
        const ULONGLONG deadline = GetTickCount64() + 10000;
        while (!host.all_patched() && GetTickCount64() < deadline) Sleep(1);
        ASSERT_TRUE(host.all_patched()) << "the mod did not place its detours";
        if (cycle == 0) {
            // Proves that the counter sees hook pages at all; one stuck at a fixed number would
            // pass the checks after the loop.
            EXPECT_GE(hook_test::committed_hook_pages(), before + 12) << "the count does not see the hook pages";
            // The detours add 1000: lr_target_3(5) gives 5 + 3 + 1000 = 1008 here, and 8 again
            // after the last unload.
            for (std::uint64_t i = 0; i < 12; ++i) EXPECT_EQ(host.f[i](5), 5 + i + 1000);
        }
        // Shutdown and the check of the bytes come before FreeLibrary, because an entry still
        // patched would jump towards a module that is gone.
        ASSERT_EQ(shutdown(), 0);
        ASSERT_TRUE(host.all_restored());
        ASSERT_TRUE(FreeLibrary(mod));
        if (cycle == 0) after_one = hook_test::committed_hook_pages();
    }
    // One page kept per cycle would put the count 199 above after_one by now.
    EXPECT_LE(hook_test::committed_hook_pages(), after_one);
    EXPECT_EQ(after_one, before) << "one cycle kept hook pages";
    for (std::uint64_t i = 0; i < 12; ++i) EXPECT_EQ(host.f[i](5), 5 + i);
}

}  // namespace
