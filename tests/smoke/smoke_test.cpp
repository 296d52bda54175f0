/*
 * Checks that longreach.dll loads and exports the function bfmod_name.
 */
#include <gtest/gtest.h>
#include <windows.h>
TEST(Smoke, LoadsDll) { HMODULE m = LoadLibraryW(L"longreach.dll"); ASSERT_NE(m, nullptr); EXPECT_NE(GetProcAddress(m, "bfmod_name"), nullptr); }
