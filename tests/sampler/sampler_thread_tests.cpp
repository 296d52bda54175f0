// The sampler's thread in this test program: started and stopped, and stopped while it cannot end.
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "log/log.h"
#include "mod/sampler/sampler.h"
#include "open_handles.h"
#include "sampler_log.h"

namespace {

using namespace bf::log;
using namespace bf::mod;
using lines = std::vector<std::string>;

const std::string on_line =
    "sampler: on ([workbench] sampler = 1) - every 5 s the 20 places of the game's code that run most (REPORT 3.207)";

// A handle of our own on the sampler thread, to see it end after the sampler's own is closed.
HANDLE watch_sampler_thread(const bf::mod::sampler_state& state) {
    HANDLE watch = nullptr;
    DuplicateHandle(GetCurrentProcess(), state.thread, GetCurrentProcess(), &watch,
                    SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0);
    return watch;
}

bool handle_open(void* handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != 0;
}

class SamplerThread : public ::testing::Test {
protected:
    void SetUp() override {
        // The log's first line makes the handles it keeps for the process, and winmm, which the
        // sampler loads and keeps, holds its own: counted from here.
        bf::log::mod_log("before the sampler");
        LoadLibraryW(L"winmm.dll");
        handles_before = bf::test::open_handles();
    }
    void TearDown() override { bf::mod::stop_sampler(state); }

    bf::test::sampler_log log;
    bf::mod::sampler_state state;  // outlives the thread: each test waits for its end
    std::size_t handles_before = 0;
};

TEST_F(SamplerThread, StopEndsTheThreadAndGivesBackEveryHandleItTook) {
    const std::uint64_t samples_before = sampler_samples().all_samples;
    bf::mod::start_sampler(state);
    ASSERT_NE(state.thread, nullptr);
    ASSERT_NE(state.stop_event.load(), nullptr);
    void* const thread = state.thread;
    start_sampler(state);  // runs already: nothing
    EXPECT_EQ(state.thread, thread);
    const HANDLE watch = watch_sampler_thread(state);
    ASSERT_NE(watch, nullptr);

    // Long enough for sweeps and a new thread list.
    Sleep(1500);
    bf::mod::stop_sampler(state);
    EXPECT_EQ(state.thread, nullptr);
    EXPECT_EQ(state.stop_event.load(), nullptr);
    ASSERT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0);
    DWORD exit_code = 1;
    EXPECT_TRUE(GetExitCodeThread(watch, &exit_code));
    EXPECT_EQ(exit_code, 0u);
    // The thread, its event and every thread of its lists are closed.
    CloseHandle(watch);
    EXPECT_EQ(bf::test::open_handles(), handles_before);

    EXPECT_GT(sampler_samples().all_samples, samples_before);
    EXPECT_EQ(sampler_samples().base, reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr)));
    stop_sampler(state);  // stopped already: nothing
    EXPECT_EQ(log.lines(), (lines{"before the sampler", on_line}));
}

TEST_F(SamplerThread, StopClosesBothHandlesWhenTheThreadDoesNotEndInTime) {
    using lock_loader = LONG(WINAPI*)(ULONG, ULONG*, ULONG_PTR*);
    using unlock_loader = LONG(WINAPI*)(ULONG, ULONG_PTR);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto lock = reinterpret_cast<lock_loader>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
    const auto unlock = reinterpret_cast<unlock_loader>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
    ASSERT_NE(lock, nullptr);
    ASSERT_NE(unlock, nullptr);

    bf::mod::start_sampler(state);
    ASSERT_NE(state.thread, nullptr);
    void* const thread = state.thread;
    void* const stop_event = state.stop_event.load();
    const HANDLE watch = watch_sampler_thread(state);
    ASSERT_NE(watch, nullptr);

    // A thread cannot end while another holds the loader lock: its end is announced to the DLLs.
    ULONG_PTR cookie = 0;
    ASSERT_EQ(lock(0, nullptr, &cookie), 0);
    bf::mod::stop_sampler(state);
    const DWORD after_stop = WaitForSingleObject(watch, 0);
    const bool thread_open = handle_open(thread);
    const bool event_open = handle_open(stop_event);
    unlock(0, cookie);

    EXPECT_EQ(after_stop, WAIT_TIMEOUT);  // the stop gave up on a thread that was still there
    EXPECT_FALSE(thread_open);
    EXPECT_FALSE(event_open);
    EXPECT_EQ(state.thread, nullptr);
    EXPECT_EQ(state.stop_event.load(), nullptr);
    // Let go, the thread finds its event gone and ends.
    EXPECT_EQ(WaitForSingleObject(watch, 10000), WAIT_OBJECT_0);
    CloseHandle(watch);
    EXPECT_EQ(bf::test::open_handles(), handles_before);
    stop_sampler(state);
    EXPECT_EQ(log.lines(), (lines{"before the sampler", on_line}));
}

}  // namespace
