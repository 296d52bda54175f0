// The process's other threads as the runtime finds them, in one place for the hook engine's holds,
// the shutdown's look at the stacks and the code sampler: the system's thread information (ntdll),
// its list of the process's threads, the snapshot of the system's threads (its process information,
// or the tool-help snapshot), and which threads to leave alone.
//
// Under Wine the system knows a new thread before the thread has run anything: its environment
// block is not known yet (the basic information answers none). Such a thread runs no code of the
// game, and reading its context once it is suspended waits for ever: every walk leaves it alone.
#pragma once
#include <cstdint>

#include <windows.h>

namespace bf::patch {

// NtQueryInformationThread's basic information of a thread.
struct thread_basic_information {
    LONG exit_status;  // still_running while the thread runs
    NT_TIB* teb;       // the environment block, which begins with the stack's bounds; null before it starts
    HANDLE process_id;
    HANDLE thread_id;
    ULONG_PTR affinity;
    LONG priority;
    LONG base_priority;
};
inline constexpr LONG still_running = 0x103;  // STATUS_PENDING as a thread's exit status

// The basic information of the thread behind a handle (opened with THREAD_QUERY_INFORMATION);
// false when the system does not tell.
bool query_thread_basics(HANDLE thread, thread_basic_information& info);
// The start routine that the thread was made with; null when the system does not tell.
const void* thread_start_address(HANDLE thread);

// What a walk does with a thread: hold it, or leave it alone because it is the walking thread, it
// has ended or it has not started; unknown when the system does not tell.
enum class thread_standing : std::uint8_t { runs, this_thread, ended, not_started, unknown };
thread_standing standing_of(HANDLE thread);

// The system's list of the process's threads (NtGetNextThread), in the order they were made, each
// opened with the access asked for; the list also holds the walking thread and threads that
// ended while a handle to them is open (standing_of tells them). Null where the system lacks it.
using next_thread_call = LONG(NTAPI*)(HANDLE process, HANDLE thread, ACCESS_MASK access, ULONG attributes,
                                      ULONG flags, HANDLE* next);
next_thread_call system_thread_list();
inline constexpr LONG no_more_threads = static_cast<LONG>(0x8000001A);  // the list's end

// The snapshot of the system's threads: calls each with the id of every thread of this process but
// the calling one, from the system's process information (NtQuerySystemInformation), or from a
// tool-help snapshot where the system does not give that. Either lists the threads as they were at
// one moment, before the caller suspends any. Making it allocates: never while other threads are
// held. False when there is no snapshot.
bool list_other_threads(void (*each)(DWORD id, void* context), void* context);

// A thread of the snapshot opened with the access asked for (which must hold
// THREAD_QUERY_INFORMATION), unless it has ended since the snapshot or has not started (its
// handle then closed); refused: it could not be opened for another reason.
enum class listed_thread : std::uint8_t { opened, ended, not_started, refused };
listed_thread open_listed_thread(DWORD id, DWORD access, HANDLE& handle);

}  // namespace bf::patch
