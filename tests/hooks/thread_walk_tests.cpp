// The one walk over the process's threads that the hook engine's holds and the code sampler share
// (patch/thread_walk.h): what it tells of a thread and which threads the snapshot gives.
#include <gtest/gtest.h>

#include <windows.h>

#include "patch/thread_walk.h"

namespace {

using namespace bf::patch;

constexpr DWORD walk_access = THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION | SYNCHRONIZE;

DWORD WINAPI returns_at_once(void*) { return 0; }
DWORD WINAPI waits_for_its_event(void* event) { return WaitForSingleObject(event, INFINITE); }

TEST(ThreadWalk, TellsThisThreadARunningOneAndOneThatEnded) {
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(release, nullptr);
    HANDLE waiting = CreateThread(nullptr, 0, waits_for_its_event, release, 0, nullptr);
    HANDLE ended = CreateThread(nullptr, 0, returns_at_once, nullptr, 0, nullptr);
    ASSERT_TRUE(waiting && ended);
    ASSERT_EQ(WaitForSingleObject(ended, 10000), WAIT_OBJECT_0);
    HANDLE self = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));

    EXPECT_EQ(standing_of(self), thread_standing::this_thread);
    EXPECT_EQ(standing_of(waiting), thread_standing::runs);
    EXPECT_EQ(standing_of(ended), thread_standing::ended);
    EXPECT_EQ(standing_of(nullptr), thread_standing::unknown);
    EXPECT_EQ(thread_start_address(waiting), reinterpret_cast<const void*>(&waits_for_its_event));

    // The snapshot lists the waiting thread and not this one; the ended one's id opens as ended.
    struct seen {
        DWORD waiting, self;
        bool found_waiting, found_self;
    } s{GetThreadId(waiting), GetCurrentThreadId(), false, false};
    ASSERT_TRUE(list_other_threads(
        [](DWORD id, void* context) {
            seen& c = *static_cast<seen*>(context);
            c.found_waiting |= id == c.waiting;
            c.found_self |= id == c.self;
        },
        &s));
    EXPECT_TRUE(s.found_waiting);
    EXPECT_FALSE(s.found_self);
    HANDLE opened = nullptr;
    ASSERT_EQ(open_listed_thread(GetThreadId(waiting), walk_access, opened), listed_thread::opened);
    EXPECT_EQ(GetThreadId(opened), GetThreadId(waiting));
    CloseHandle(opened);
    const DWORD ended_id = GetThreadId(ended);
    CloseHandle(ended);  // its id is gone with its last handle
    EXPECT_EQ(open_listed_thread(ended_id, walk_access, opened), listed_thread::ended);
    EXPECT_EQ(opened, nullptr);

    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(waiting, 10000), WAIT_OBJECT_0);
    CloseHandle(waiting);
    CloseHandle(self);
    CloseHandle(release);
}

}  // namespace
