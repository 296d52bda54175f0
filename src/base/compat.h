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
