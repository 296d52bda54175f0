// Compiler-specific constructs, in one place so that the code stays portable to MSVC.
#pragma once

#if defined(_MSC_VER) && !defined(__clang__)
#define BF_PRINTF(fmt, args)
#define BF_USED
#else
#define BF_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#define BF_USED [[gnu::used]]
#endif
