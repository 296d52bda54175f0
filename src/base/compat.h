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
