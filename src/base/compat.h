// Compiler-specific constructs, in one place so that the code stays portable to MSVC.
#pragma once

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define BF_PRINTF(fmt, args)
#define BF_USED
#define BF_NOINLINE __declspec(noinline)
#define BF_RETURN_ADDRESS() _ReturnAddress()
#else
#define BF_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#define BF_USED [[gnu::used]]
#define BF_NOINLINE [[gnu::noinline]]
// The address the current function returns to; call it in the function's own body.
#define BF_RETURN_ADDRESS() __builtin_return_address(0)
#endif

// A variable of which each thread has its own copy, zero when the thread starts, and whose use
// allocates nothing on the thread and leaves its last error as it was (game threads run the code
// that uses it, and the game may still read its last error): the one per-thread mechanism of the
// runtime and the mod, not the TLS slots of TlsGetValue, which clears the last error. MSVC's
// thread_local of a plain type is that. GCC's thread_local on Windows allocates a thread's copy at
// its first use, so there the variables go into the module's TLS block, which the system makes for
// every thread, also for threads that existed before the module was loaded; ".tls$BF" sorts
// between the block's bounds. thread_own gives the calling thread's copy.
#if defined(_MSC_VER) && !defined(__clang__)
#define BF_THREAD_OWN thread_local
template <class T>
inline T& thread_own(T& variable) {
    return variable;
}
#else
#define BF_THREAD_OWN __attribute__((section(".tls$BF")))
extern "C" const struct bf_tls_directory {
    unsigned long long start, end, index_address, callbacks;
    unsigned zero_fill, characteristics;
} _tls_used;
extern "C" unsigned long _tls_index;
// The module's own _tls_index and _tls_used are read by their addresses, not through the pointers
// that GCC reads an extern variable through on Windows, and in two registers: the octree wrappers
// test a per-thread mark on every call of the game's recursion, before they decide to pass it on.
template <class T>
inline T& thread_own(T& image_copy) {
    char* block;
    unsigned long long index;
    __asm__("mov %%gs:0x58, %0\n\t"  // the thread's array of TLS blocks
            "movl _tls_index(%%rip), %k1\n\t"
            "mov (%0,%1,8), %0"
            : "=&r"(block), "=&r"(index));
    unsigned long long offset;
    __asm__("sub _tls_used(%%rip), %0"  // its first field: the block's image start
            : "=r"(offset)
            : "0"(reinterpret_cast<unsigned long long>(&image_copy)));
    return *reinterpret_cast<T*>(block + offset);
}
#endif

// What the C++ runtime keeps for the whole process is given back when a module that links it
// statically is freed: libstdc++'s emergency pool for exceptions (about 70 KiB) would otherwise
// stay behind on every unload.
//
// The first pass through the guard of a function-local static with dynamic initialisation has the
// statically linked thread library take a TLS index and keep a record of the passing thread (a
// copy of its handle and an event); the module gives none of it back when it is freed. The
// module's records therefore live at namespace scope, made before the entry point runs.
#include <version>
#if defined(__GLIBCXX__)
namespace __gnu_cxx {
void __freeres();
}
inline void free_runtime_pools() { __gnu_cxx::__freeres(); }
#else
inline void free_runtime_pools() {}
#endif
