// Real compiled functions to hook (in a file of their own, so that they are not inlined).
#pragma once
#include <cstdint>

__attribute__((noinline)) std::uint64_t compiled_hash(std::uint64_t n);
__attribute__((noinline)) std::uint64_t compiled_collatz(std::uint64_t x);
__attribute__((noinline)) std::uint64_t compiled_sum4(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                                      std::uint64_t d);
